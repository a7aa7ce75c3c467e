/*
 * Keeps one optional sink for debug lines behind a mutex, with an atomic flag that lets DebugTrace
 * skip building a line when no sink is installed.
 */
#include "platform/runtime/DebugOutput.h"

#include <memory>
#include <mutex>

namespace platform {

namespace {

// Mirrors whether Sink is set, so callers can check without taking SinkLock.
std::atomic<bool> Listening{false};
std::mutex SinkLock;
TDebugSink Sink;

}  // namespace

void SetDebugSink(TDebugSink sink)
{
    std::lock_guard lock(SinkLock);
    Sink = std::move(sink);
    Listening = static_cast<bool>(Sink);
}

bool DebugListening() noexcept
{
    return Listening.load(std::memory_order_relaxed);
}

void OutputDebugString(const std::string& line)
{
    std::lock_guard lock(SinkLock);
    // The sink runs while the lock is held, so it cannot be replaced or removed during a call.
    if (Sink)
        Sink(line);
}

}  // namespace platform
