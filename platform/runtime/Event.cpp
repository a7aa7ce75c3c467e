/*
 * Implements an auto-reset event and a wait on several events at once. A TEvent holds its flag
 * under its own mutex and, besides its condition variable, a list of attached multi-waiters that
 * SetEvent also wakes. WaitForAny attaches one waiter to every event, then repeatedly scans the
 * events in order, consuming the first one set. If none is set it sleeps on the waiter until some
 * SetEvent marks it woken, and it detaches from every event before returning.
 */
#include "platform/runtime/Event.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace platform {

namespace detail {
// One thread waiting on several events. SetEvent raises `woken` under the
// waiter's own lock, so a signal that arrives between the waiter's last
// check and its sleep still wakes it.
struct MultiWaiter {
    std::mutex Lock;
    std::condition_variable Wake;
    bool Woken = false;
};
}  // namespace detail

void TEvent::SetEvent()
{
    std::lock_guard lock(FLock);
    FSet = true;
    // Every attached multi-waiter is woken, because it cannot tell which event fired until it
    // rescans. The lock order is the event's lock, then the waiter's.
    for (detail::MultiWaiter* waiter : FWaiters) {
        std::lock_guard wl(waiter->Lock);
        waiter->Woken = true;
        waiter->Wake.notify_one();
    }
    // Wakes one plain WaitFor, matching the single signal that a wait will consume.
    FSignalled.notify_one();
}

void TEvent::WaitFor()
{
    std::unique_lock lock(FLock);
    // The predicate guards against spurious wakeups and returns at once when the flag was set
    // before the wait.
    FSignalled.wait(lock, [this] { return FSet; });
    // Clearing the flag consumes the signal, which makes the event auto-reset.
    FSet = false;
}

bool TEvent::WaitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(FLock);
    if (!FSignalled.wait_for(lock, timeout, [this] { return FSet; }))
        return false;
    FSet = false;
    return true;
}

bool TEvent::TryConsume()
{
    std::lock_guard lock(FLock);
    // Returns the previous flag and clears it in one locked step, so only one consumer can take a
    // signal.
    return std::exchange(FSet, false);
}

void TEvent::Attach(detail::MultiWaiter* waiter)
{
    std::lock_guard lock(FLock);
    FWaiters.push_back(waiter);
}

void TEvent::Detach(detail::MultiWaiter* waiter)
{
    std::lock_guard lock(FLock);
    FWaiters.erase(std::remove(FWaiters.begin(), FWaiters.end(), waiter), FWaiters.end());
}

std::size_t WaitForAny(std::initializer_list<TEvent*> events)
{
    // With no events the loop would never find a winner and would sleep forever.
    if (events.size() == 0)
        throw std::invalid_argument("WaitForAny needs at least one event");

    detail::MultiWaiter waiter;
    // Attaching before the first scan means a SetEvent that lands after a failed scan still marks
    // the waiter woken.
    for (TEvent* event : events)
        event->Attach(&waiter);

    std::size_t winner = 0;
    for (bool done = false; !done;) {
        std::size_t index = 0;
        for (TEvent* event : events) {
            if (event->TryConsume()) {
                winner = index;
                done = true;
                // Stops at the first set event, so later events keep their signals.
                break;
            }
            ++index;
        }
        if (!done) {
            std::unique_lock lock(waiter.Lock);
            waiter.Wake.wait(lock, [&] { return waiter.Woken; });
            // Cleared before rescanning so that only a signal arriving after this point wakes the
            // next sleep.
            waiter.Woken = false;
        }
    }

    // The events hold raw pointers to this stack object, so every event must drop it before the
    // function returns.
    for (TEvent* event : events)
        event->Detach(&waiter);
    return winner;
}

}  // namespace platform
