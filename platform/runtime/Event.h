#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace platform {

namespace detail {
struct MultiWaiter;
}

// An auto-reset event: a signal stays set until exactly one wait consumes
// it, so a SetEvent that comes before the wait is never lost, and two
// SetEvent calls before one wait release only that one wait.
class TEvent {
public:
    TEvent() = default;
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    void SetEvent();

    // Blocks until the event is signalled and consumes the signal.
    void WaitFor();
    // Same, but gives up after `timeout`; true when a signal was consumed.
    bool WaitFor(std::chrono::milliseconds timeout);

private:
    friend std::size_t WaitForAny(std::initializer_list<TEvent*> events);

    bool TryConsume();
    void Attach(detail::MultiWaiter* waiter);
    void Detach(detail::MultiWaiter* waiter);

    std::mutex FLock;
    std::condition_variable FSignalled;
    bool FSet = false;
    std::vector<detail::MultiWaiter*> FWaiters;
};

// Waits without time-out until one of the events is signalled and returns
// its index. When several are signalled the earliest in the list wins, and
// only its signal is consumed: the others stay set for their next wait.
std::size_t WaitForAny(std::initializer_list<TEvent*> events);

}  // namespace platform
