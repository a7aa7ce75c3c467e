#include "platform/rtti/Console.h"

#include "platform/rtti/Object.h"

#include <csignal>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

namespace platform::rtti {

namespace {

// A reader that went away must become a write error, not end the process.
const bool PipeSignalIgnored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

}  // namespace

void WriteLn(const std::string& line, std::FILE* stream)
{
    (void)PipeSignalIgnored;
    errno = 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), stream) == line.size() && std::fputc('\n', stream) != EOF &&
                         std::fflush(stream) == 0;
    if (!written) {
        const int error = errno;
        std::clearerr(stream);
        throw EInOutError(std::string("Console write failed: ") + (error ? std::strerror(error) : "unknown error"));
    }
}

bool ReadLn(std::string& line)
{
    return static_cast<bool>(std::getline(std::cin, line));
}

bool DebuggerPresent()
{
    // The kernel names the tracing process in the status file; zero is none.
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "TracerPid:") {
            long pid = 0;
            status >> pid;
            return pid != 0;
        }
        status.ignore(4096, '\n');
    }
    return false;
}

}  // namespace platform::rtti
