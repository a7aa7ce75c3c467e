#pragma once

// Shared by the benchmarks: a raw TCP echo peer as a baseline, and a main
// that prints each measured ratio against its baseline from the same run.

#include "platform/runtime/Allocator.h"

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace asio = boost::asio;
using asio::ip::tcp;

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
            if (run.run_type == Run::RT_Iteration)
                Times[run.benchmark_name()] = run.GetAdjustedRealTime();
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
