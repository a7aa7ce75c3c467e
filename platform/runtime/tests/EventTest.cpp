#include "platform/runtime/Event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using platform::TEvent;
using platform::WaitForAny;

namespace {

// Long enough never to trip on a loaded machine; only reached on failure.
constexpr auto Patience = 10s;

}  // namespace

TEST(EventTest, SignalBeforeWaitIsKeptAndConsumedOnce)
{
    TEvent event;
    event.SetEvent();
    event.SetEvent();  // a second signal before the wait adds nothing
    EXPECT_TRUE(event.WaitFor(0ms));
    EXPECT_FALSE(event.WaitFor(0ms));
}

TEST(EventTest, WakesAWaiterOnAnotherThread)
{
    TEvent event;
    auto waiter = std::async(std::launch::async, [&] { event.WaitFor(); });
    event.SetEvent();
    EXPECT_EQ(waiter.wait_for(Patience), std::future_status::ready);
    EXPECT_FALSE(event.WaitFor(0ms));
}

TEST(EventTest, WaitForAnyReportsWhichEventEndedTheWait)
{
    struct Case {
        bool firstSet, secondSet;
        std::size_t expected;
        bool firstLeft, secondLeft;  // still signalled afterwards
    };
    const Case cases[] = {
        {true, false, 0, false, false},
        {false, true, 1, false, false},
        // Both set: the first wins and only its signal is consumed.
        {true, true, 0, false, true},
    };
    for (const Case& c : cases) {
        TEvent first, second;
        if (c.firstSet)
            first.SetEvent();
        if (c.secondSet)
            second.SetEvent();
        EXPECT_EQ(WaitForAny({&first, &second}), c.expected);
        EXPECT_EQ(first.WaitFor(0ms), c.firstLeft);
        EXPECT_EQ(second.WaitFor(0ms), c.secondLeft);
    }
}

TEST(EventTest, WaitForAnyWakesOnASignalFromAnotherThread)
{
    for (std::size_t which : {0u, 1u}) {
        TEvent events[2];
        auto waiter = std::async(std::launch::async, [&] { return WaitForAny({&events[0], &events[1]}); });
        events[which].SetEvent();
        ASSERT_EQ(waiter.wait_for(Patience), std::future_status::ready);
        EXPECT_EQ(waiter.get(), which);
    }
}

TEST(EventTest, ManyWaitersAreReleasedOneSignalEach)
{
    // Several threads wait on the same pair; each signal releases exactly
    // one of them, whichever way it waits.
    TEvent shared, other;
    constexpr int Waiters = 8;
    std::vector<std::future<void>> waiters;
    for (int i = 0; i < Waiters; ++i) {
        waiters.push_back(std::async(std::launch::async, [&, i] {
            if (i % 2)
                shared.WaitFor();
            else
                WaitForAny({&shared, &other});
        }));
    }
    for (int released = 0; released < Waiters; ++released) {
        shared.SetEvent();
        // Signals do not add up, so wait until a waiter has consumed this one.
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        while (std::chrono::steady_clock::now() < deadline) {
            int ready = 0;
            for (auto& w : waiters)
                ready += w.wait_for(0s) == std::future_status::ready;
            if (ready > released)
                break;
            std::this_thread::yield();
        }
    }
    for (auto& w : waiters)
        EXPECT_EQ(w.wait_for(Patience), std::future_status::ready);
    EXPECT_FALSE(shared.WaitFor(0ms));
}
