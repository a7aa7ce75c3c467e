#pragma once

// The debug output channel: trace lines that cost nothing unless someone
// listens (a sink is installed, for example by the DebugOutput setting or a
// test).

#include <atomic>
#include <functional>
#include <string>

namespace platform {

using TDebugSink = std::function<void(const std::string& line)>;

// Installs the sink (null removes it).
void SetDebugSink(TDebugSink sink);
bool DebugListening() noexcept;
void OutputDebugString(const std::string& line);

// Writes the line only when someone listens; `make` builds it then.
template <class TMake>
void DebugTrace(TMake&& make)
{
    if (DebugListening())
        OutputDebugString(make());
}

}  // namespace platform
