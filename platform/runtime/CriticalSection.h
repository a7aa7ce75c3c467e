#pragma once

#include <mutex>

namespace platform {

// A lock that the thread holding it may take again (and must release as
// often): callbacks that run under it may call back into the code that
// took it.
using TCriticalSection = std::recursive_mutex;

}  // namespace platform
