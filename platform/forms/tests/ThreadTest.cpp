/*
 * Tests TThread through a thread class that runs a lambda, which it starts only after the lambda
 * is stored and waits for in its destructor. Each test first makes the test thread the main
 * thread. The tests check that freeing through TThreadPtr runs Queue and Synchronize work on the
 * main thread in posting order, that freeing sets the terminate flag, that an exception ends the
 * thread quietly, and that WaitFor gives up after its timeout.
 */
#include "platform/forms/Thread.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace platform;

namespace {

class TLambdaThread : public TThread {
public:
    // Start comes last so that Execute finds FBody already set.
    explicit TLambdaThread(std::function<void(TLambdaThread&)> body) : FBody(std::move(body)) { Start(); }
    // Waiting here keeps FBody alive until Execute returns, because the base destructor would run
    // only after FBody is destroyed.
    ~TLambdaThread() override { WaitFor(); }

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(TLambdaThread&)> FBody;
};

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override { TThread::SetMainThread(); }
};

}  // namespace

TEST_F(ThreadTest, FreeingWaitsWhileRunningSynchronizeAndQueueInOrder)
{
    const auto main = std::this_thread::get_id();
    std::vector<std::string> ran;
    std::thread::id synchronizedOn;
    {
        TThreadPtr<TLambdaThread> worker(new TLambdaThread([&](TLambdaThread&) {
            TThread::Queue([&] { ran.push_back("queued 1"); });
            TThread::Synchronize([&] {
                synchronizedOn = std::this_thread::get_id();
                ran.push_back("synchronized");
            });
            TThread::Queue([&] { ran.push_back("queued 2"); });
        }));
    }  // the free waits, running the worker's procedures meanwhile
    // The free stops waiting once the thread has finished, so "queued 2" can still be in the
    // queue; this call runs it.
    TThread::CheckSynchronize();
    EXPECT_EQ(synchronizedOn, main);
    // Queue and Synchronize share one first-in, first-out queue, so the order of running equals
    // the order of posting.
    EXPECT_EQ(ran, (std::vector<std::string>{"queued 1", "synchronized", "queued 2"}));
}

TEST_F(ThreadTest, FreeingSetsTheTerminateFlag)
{
    std::atomic<bool> sawIt{false};
    {
        TThreadPtr<TLambdaThread> worker(new TLambdaThread([&](TLambdaThread& self) {
            // Only the free sets this flag before it waits; without that the loop would never end.
            while (!self.Terminated())
                std::this_thread::yield();
            sawIt = true;
        }));
    }
    EXPECT_TRUE(sawIt);
}

TEST_F(ThreadTest, AnErrorEndsTheThreadQuietly)
{
    TThreadPtr<TLambdaThread> worker(new TLambdaThread([](TLambdaThread&) { throw std::runtime_error("boom"); }));
    // The exception is caught inside the thread, so the wait still succeeds.
    EXPECT_TRUE(worker->WaitFor());
    EXPECT_TRUE(worker->Finished());
}

TEST_F(ThreadTest, WaitForGivesUpAfterItsTimeOut)
{
    std::atomic<bool> release{false};
    TThreadPtr<TLambdaThread> worker(new TLambdaThread([&](TLambdaThread&) {
        while (!release)
            std::this_thread::yield();
    }));
    // The worker spins until released, so the 20 ms wait returns false and the thread keeps
    // running until release is set.
    EXPECT_FALSE(worker->WaitFor(std::chrono::milliseconds(20)));
    release = true;
    EXPECT_TRUE(worker->WaitFor());
}
