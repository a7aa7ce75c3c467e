#pragma once

// Console line output that reports failure, line input, and whether a
// debugger is attached.

#include <cstdio>
#include <string>

namespace platform::rtti {

// Writes one line to standard output and flushes it; raises EInOutError when
// the write fails (a closed pipe, a full disk).
void WriteLn(const std::string& line, std::FILE* stream = stdout);

// Reads one line from standard input; false at its end.
bool ReadLn(std::string& line);

// True while a debugger (any tracer) is attached to the process.
bool DebuggerPresent();

}  // namespace platform::rtti
