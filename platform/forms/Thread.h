#pragma once

// Worker threads that hand work to the main thread: Synchronize runs a
// procedure there and waits for it, Queue runs it there later, in order of
// arrival. A main thread waiting for a worker keeps running what workers
// hand it, so a worker in Synchronize never deadlocks its waiter.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace platform {

class TThread {
public:
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Terminate() noexcept { FTerminated = true; }
    bool Terminated() const noexcept { return FTerminated; }
    bool Finished() const noexcept { return FFinished; }
    // Waits for the thread to end; on the main thread it runs handed-over
    // work meanwhile. False when `timeout` passed first.
    bool WaitFor(std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

    // Runs `procedure` on the main thread and returns after it ran (at once
    // when called on the main thread).
    static void Synchronize(const std::function<void()>& procedure);
    // Has the main thread run `procedure` later; returns at once.
    static void Queue(std::function<void()> procedure);
    // Runs the work handed to the main thread so far (main thread only).
    static void CheckSynchronize();
    static bool IsMainThread() noexcept;
    // The thread that counts as the main one (the first caller by default).
    static void SetMainThread() noexcept;
    // Called whenever work is handed to the main thread, to wake its event
    // loop (the windowed programs set it).
    static void SetWakeMainThread(std::function<void()> wake);

protected:
    TThread() = default;
    // Starts the thread; a derived constructor calls it as its last step, so
    // that Execute finds the object complete.
    void Start();
    virtual void Execute() = 0;

private:
    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
};

// Frees a thread the way its owner should: sets the terminate flag, waits
// for it (running handed-over work meanwhile), then deletes it.
struct TThreadFree {
    void operator()(TThread* thread) const;
};
template <class T>
using TThreadPtr = std::unique_ptr<T, TThreadFree>;

}  // namespace platform
