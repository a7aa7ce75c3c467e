#pragma once

#include <chrono>
#include <ctime>
#include <locale>
#include <string>

namespace platform {

// The locale of the user's environment, or the classic one when the
// environment names a locale this machine does not have.
const std::locale& UserLocale();

// The default date-time text: the locale's date, then, unless the time is
// exactly midnight, a blank and the locale's time. Milliseconds play no part.
std::string FormatDateTime(const std::tm& local, const std::locale& locale);

// `when` in local time, formatted as above in the user's locale.
std::string DateTimeToString(std::chrono::system_clock::time_point when);

}  // namespace platform
