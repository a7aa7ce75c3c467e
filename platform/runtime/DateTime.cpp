/*
 * Formats a time point as local date and time text in the environment's locale, leaving out the
 * time part at exactly midnight.
 */
#include "platform/runtime/DateTime.h"

#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace platform {

const std::locale& UserLocale()
{
    // Built once on first use; std::locale("") throws runtime_error when the environment names a
    // locale that is not installed.
    static const std::locale locale = [] {
        try {
            return std::locale("");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    return locale;
}

std::string FormatDateTime(const std::tm& local, const std::locale& locale)
{
    std::ostringstream out;
    out.imbue(locale);
    out << std::put_time(&local, "%x");
    // Only hours, minutes and seconds decide; for example 00:00:00 prints the date alone, and
    // 00:00:01 adds the time.
    if (local.tm_hour != 0 || local.tm_min != 0 || local.tm_sec != 0)
        out << ' ' << std::put_time(&local, "%X");
    return std::move(out).str();
}

std::string DateTimeToString(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // The reentrant POSIX conversion fills the caller's struct rather than shared static storage.
    localtime_r(&seconds, &local);
    return FormatDateTime(local, UserLocale());
}

}  // namespace platform
