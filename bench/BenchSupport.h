#pragma once

// Shared by the benchmarks: a raw TCP echo peer as a baseline, a paired
// timer for measuring a baseline and its rival in alternation, and a main
// that prints each measured ratio against its baseline from the same run.

#include "platform/runtime/Allocator.h"

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sched.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace asio = boost::asio;
using asio::ip::tcp;

// Keeps the calling thread, and every thread it starts while this lives, on
// the one CPU it runs on now. On a small machine the scheduler otherwise
// settles by chance on either the same CPU for both ends of a conversation
// or one each, and a wake-up across CPUs costs several times one on the
// same CPU: a baseline and its rival could land on different placements
// and the ratio would measure the placement, not the code.
class TOneCpu {
public:
    TOneCpu()
    {
        FPinned = sched_getaffinity(0, sizeof FBefore, &FBefore) == 0;
        if (!FPinned)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        FPinned = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~TOneCpu()
    {
        if (FPinned)
            sched_setaffinity(0, sizeof FBefore, &FBefore);
    }
    TOneCpu(const TOneCpu&) = delete;
    TOneCpu& operator=(const TOneCpu&) = delete;

private:
    cpu_set_t FBefore;
    bool FPinned = false;
};

// Times a baseline and its rival in alternation, one of each per
// iteration, so that whatever slows the machine down for a while slows
// both alike; reports each one's time per iteration in microseconds as the
// counters "baseline_us" and "measured_us".
class TPaired {
public:
    explicit TPaired(benchmark::State& state) : FState(state) {}
    ~TPaired()
    {
        const double n = static_cast<double>(std::max<benchmark::IterationCount>(FState.iterations(), 1));
        FState.counters["baseline_us"] = FBaseline.count() / n / 1000;
        FState.counters["measured_us"] = FMeasured.count() / n / 1000;
    }
    template <typename F>
    void Baseline(F&& work) { Time(FBaseline, work); }
    template <typename F>
    void Measured(F&& work) { Time(FMeasured, work); }

private:
    using Clock = std::chrono::steady_clock;
    template <typename F>
    static void Time(std::chrono::nanoseconds& total, F& work)
    {
        const auto start = Clock::now();
        work();
        total += Clock::now() - start;
    }
    benchmark::State& FState;
    std::chrono::nanoseconds FBaseline{0}, FMeasured{0};
};

// Echoes fixed-size messages on loopback, one thread per connection.
class TRawEchoServer {
public:
    explicit TRawEchoServer(std::size_t messageBytes)
        : FBytes(messageBytes), FAcceptor(FIo, {asio::ip::make_address("127.0.0.1"), 0})
    {
        FThread = std::thread([this] {
            while (true) {
                tcp::socket socket(FIo);
                boost::system::error_code error;
                FAcceptor.accept(socket, error);
                if (error)
                    return;
                socket.set_option(tcp::no_delay(true));
                FPeers.emplace_back([this, s = std::move(socket)]() mutable {
                    std::vector<char> buffer(FBytes);
                    boost::system::error_code e;
                    while (!e) {
                        asio::read(s, asio::buffer(buffer), e);
                        if (!e)
                            asio::write(s, asio::buffer(buffer), e);
                    }
                });
            }
        });
    }
    ~TRawEchoServer()
    {
        ::shutdown(FAcceptor.native_handle(), SHUT_RDWR);
        FThread.join();
        for (auto& peer : FPeers)
            peer.join();
    }
    int Port() const { return FAcceptor.local_endpoint().port(); }

private:
    std::size_t FBytes;
    asio::io_context FIo;
    tcp::acceptor FAcceptor;
    std::thread FThread;
    std::vector<std::thread> FPeers;
};

class TRawClient {
public:
    TRawClient(int port, std::size_t bytes) : FSocket(FIo), FBuffer(bytes, 'x')
    {
        FSocket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
        FSocket.set_option(tcp::no_delay(true));
    }
    void RoundTrip()
    {
        asio::write(FSocket, asio::buffer(FBuffer));
        asio::read(FSocket, asio::buffer(FBuffer));
    }

private:
    asio::io_context FIo;
    tcp::socket FSocket;
    std::vector<char> FBuffer;
};

// Collects the real time of each benchmark to print ratios at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) {
                Times[run.benchmark_name()] = run.GetAdjustedRealTime();
                for (const auto& [name, counter] : run.counters)
                    Times[run.benchmark_name() + ":" + name] = counter.value;
            }
    }
    std::map<std::string, double> Times;
};

struct TRatio {
    std::string Measured, Baseline, Comparison;  // comparison: "<=" or ">="
    double Target;  // zero or less: the ratio is shown, not judged
    // The baseline's time is multiplied by this first: 10 compares the time
    // per item of a run over ten times as many items.
    double Scale = 1;
};

inline int RunWithRatios(int argc, char** argv, const std::vector<TRatio>& ratios)
{
    platform::KeepLargeBuffersInHeap();  // as the programs do
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int failures = 0;
    for (const TRatio& ratio : ratios) {
        const auto measured = reporter.Times.find(ratio.Measured);
        const auto baseline = reporter.Times.find(ratio.Baseline);
        if (measured == reporter.Times.end() || baseline == reporter.Times.end())
            continue;
        const double value = measured->second / (baseline->second * ratio.Scale);
        const std::string scale = ratio.Scale == 1 ? "" : std::to_string(static_cast<int>(ratio.Scale)) + " x ";
        std::printf("ratio %s / %s%s = %.2f", ratio.Measured.c_str(), scale.c_str(), ratio.Baseline.c_str(), value);
        if (ratio.Target <= 0) {  // for information only
            std::printf("\n");
            continue;
        }
        const bool met = ratio.Comparison == "<=" ? value <= ratio.Target : value >= ratio.Target;
        std::printf(" (target %s %.2f): %s\n", ratio.Comparison.c_str(), ratio.Target, met ? "met" : "NOT met");
        failures += !met;
    }
    return 0;
}

}  // namespace bench
