/*
 * Hands work from worker threads to the main thread through one process-wide record holding a work
 * queue, the main thread's id, a wake callback and a condition variable. Post appends under the
 * lock, notifies waiters and then calls the wake callback outside the lock. CheckSynchronize pops
 * and runs items one at a time, with the lock released while each item runs. Synchronize posts a
 * wrapper and blocks on a flag of its own. WaitFor on the main thread alternates between draining
 * the queue and waiting on the shared condition variable, so a worker blocked in Synchronize can
 * still finish.
 */
#include "platform/forms/Thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace platform {

namespace {

struct THandOver {
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<std::function<void()>> Work;
    std::function<void()> Wake;
    // The thread that first touches the record counts as main until SetMainThread changes it.
    std::thread::id Main = std::this_thread::get_id();
};

THandOver& HandOver()
{
    static THandOver handOver;
    return handOver;
}

void Post(std::function<void()> work)
{
    THandOver& h = HandOver();
    std::function<void()> wake;
    {
        std::lock_guard lock(h.Lock);
        h.Work.push_back(std::move(work));
        // The wake callback is copied under the lock and called after it is released, so the
        // callback never runs with the lock held.
        wake = h.Wake;
    }
    // This wakes a main thread blocked in WaitFor so that it drains the new item.
    h.Changed.notify_all();
    if (wake)
        wake();
}

}  // namespace

bool TThread::IsMainThread() noexcept
{
    return std::this_thread::get_id() == HandOver().Main;
}

void TThread::SetMainThread() noexcept
{
    std::lock_guard lock(HandOver().Lock);
    HandOver().Main = std::this_thread::get_id();
}

void TThread::SetWakeMainThread(std::function<void()> wake)
{
    std::lock_guard lock(HandOver().Lock);
    HandOver().Wake = std::move(wake);
}

void TThread::CheckSynchronize()
{
    THandOver& h = HandOver();
    while (true) {
        std::function<void()> work;
        {
            std::lock_guard lock(h.Lock);
            // The loop returns only on an empty queue, so items posted by a running item also run
            // in this call.
            if (h.Work.empty())
                return;
            work = std::move(h.Work.front());
            h.Work.pop_front();
        }
        // Running outside the lock lets an item post more work without deadlocking.
        work();
    }
}

void TThread::Queue(std::function<void()> procedure)
{
    Post(std::move(procedure));
}

void TThread::Synchronize(const std::function<void()>& procedure)
{
    if (IsMainThread()) {
        // On the main thread the procedure runs at once, because posting and then waiting would
        // block the only thread that drains the queue.
        procedure();
        return;
    }
    struct TDone {
        std::mutex Lock;
        std::condition_variable Ran;
        bool Done = false;
        std::exception_ptr Error;
    };
    // The shared record outlives this frame for the posted wrapper; capturing procedure by
    // reference holds because this call does not return until the wrapper has finished.
    auto done = std::make_shared<TDone>();
    Post([done, &procedure] {
        try {
            procedure();
        } catch (...) {
            // The error is carried back and rethrown on the calling thread.
            done->Error = std::current_exception();
        }
        // Done is set under the lock so that the waiter cannot miss the notification between
        // testing the flag and sleeping.
        std::lock_guard lock(done->Lock);
        done->Done = true;
        done->Ran.notify_all();
    });
    std::unique_lock lock(done->Lock);
    done->Ran.wait(lock, [&] { return done->Done; });
    if (done->Error)
        std::rethrow_exception(done->Error);
}

void TThread::Start()
{
    FThread = std::thread([this] {
        try {
            Execute();
        } catch (...) {
            // An error that leaves Execute ends the thread without a message.
        }
        {
            std::lock_guard lock(HandOver().Lock);
            // Set under the handover lock for the same reason: a waiter tests FFinished under that
            // lock before it sleeps.
            FFinished = true;
        }
        HandOver().Changed.notify_all();
        // The wake callback is read under the lock and called outside it, as Post does.
        if (auto wake = [] {
                std::lock_guard lock(HandOver().Lock);
                return HandOver().Wake;
            }())
            wake();
    });
}

bool TThread::WaitFor(std::chrono::milliseconds timeout)
{
    // milliseconds::max() means wait without limit; adding it to now would overflow, so it maps to
    // the largest time point instead.
    const auto deadline = timeout == std::chrono::milliseconds::max()
                              ? std::chrono::steady_clock::time_point::max()
                              : std::chrono::steady_clock::now() + timeout;
    if (IsMainThread()) {
        THandOver& h = HandOver();
        while (!FFinished) {
            // Work already queued is run before sleeping, and the predicate also wakes the loop
            // for new work.
            CheckSynchronize();
            std::unique_lock lock(h.Lock);
            const auto ready = [&] { return FFinished.load() || !h.Work.empty(); };
            if (deadline == std::chrono::steady_clock::time_point::max())
                h.Changed.wait(lock, ready);
            else if (!h.Changed.wait_until(lock, deadline, ready))
                return false;
        }
    } else {
        std::unique_lock lock(HandOver().Lock);
        const auto finished = [&] { return FFinished.load(); };
        if (deadline == std::chrono::steady_clock::time_point::max())
            HandOver().Changed.wait(lock, finished);
        else if (!HandOver().Changed.wait_until(lock, deadline, finished))
            return false;
    }
    // Joining reaps the finished thread; a later WaitFor finds it no longer joinable.
    if (FThread.joinable())
        FThread.join();
    return true;
}

TThread::~TThread()
{
    if (FThread.joinable()) {
        // Setting the flag lets an Execute that polls Terminated end before the join.
        Terminate();
        FThread.join();  // a derived class has waited already; this only reaps
    }
}

void TThreadFree::operator()(TThread* thread) const
{
    if (!thread)
        return;
    thread->Terminate();
    thread->WaitFor();
    delete thread;
}

}  // namespace platform
