// The filters and the filtered echo against their baselines, in one run.

#include "BenchSupport.h"

#include "filterdemo/server/ServerModule.h"
#include "filters/DSFEncryptClasses.h"
#include "platform/remote/CompressionFilter.h"
#include "platform/remote/DSTCPServerTransport.h"
#include "platform/remote/Protocol.h"
#include "platform/remote/SQLConnection.h"

#include <zlib.h>
#ifdef SUITE_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <cstring>
#include <random>

using namespace platform;

namespace {

// 1 << 20 = 1,048,576 bytes.
constexpr std::size_t MiB = 1 << 20;

// Text-like data: words from a small vocabulary in random order.
std::string SampleText(std::size_t size)
{
    static const char* words[] = {"alpha ", "bravo ", "charlie ", "delta ", "echo ", "foxtrot ", "golf ", "hotel ",
                                  "india ", "juliet ", "kilo ",  "lima ",    "mike ",  "november ", "oscar "};
    // The fixed seed makes every call with the same size return the same text, so each benchmark
    // works on identical data. The final resize trims the last word.
    std::mt19937 random(42);
    std::string text;
    while (text.size() < size)
        text += words[random() % std::size(words)];
    text.resize(size);
    return text;
}

void BM_Memcpy(benchmark::State& state)
{
    // The baseline of the first ratio in main: copy time / scramble time must be >= 0.5, so
    // scrambling may take at most twice as long as a copy of the same size.
    TBytes from(MiB, 7), to(MiB);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), MiB);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * MiB));
}
BENCHMARK(BM_Memcpy);

void BM_Scramble(benchmark::State& state)
{
    TBytes data(MiB, 7);
    filters::TMyEncrypt encrypt;
    for (auto _ : state) {
        // Works in place on the same buffer, so each pass scrambles the previous pass's output.
        encrypt.Scramble(data, 123);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * MiB));
}
BENCHMARK(BM_Scramble);

// An echo server like veilecho's, on a loopback port.
struct TEchoServer {
    // The server adds compression first, then encryption. Port 0 lets the system choose, and
    // BoundPort then gives the client the chosen port.
    TEchoServer()
    {
        transport.Port = 0;
        transport.BindAddress = "127.0.0.1";
        transport.Filters.AddFilter("ZLibCompression");
        const int index = transport.Filters.AddFilter("EncryptionFilter");
        transport.Filters.GetFilter(index).SetParameterValue("Key", "417");
        // Every request to the server class resolves to the filterdemo module's class info.
        serverClass.OnGetClass = [](TDSServerClass&, const TDSClassInfo*& info) {
            info = &filterdemo::TDSServerModule1::ClassInfo();
        };
        server.Start();
        connection.Params = {"HostName=127.0.0.1", "port=" + std::to_string(transport.BoundPort())};
        connection.Open();
        method.SQLConnection = &connection;
        method.SetServerMethodName("TDSServerModule1.Echo");
        // Params[0] carries the input message. Params[1] is the result, which Echo reads back
        // after each call.
        method.Params = {{"Msg", TFieldType::ftWideString, TParamType::ptInput, 2000, 0, ""},
                         {"ReturnParameter", TFieldType::ftWideString, TParamType::ptResult, 2000, 2000, ""}};
    }
    // The client is closed before the server stops.
    ~TEchoServer()
    {
        connection.Close();
        server.Stop();
    }
    std::string Echo(const std::string& text)
    {
        method.Params[0].AsString = text;
        method.ExecuteMethod();
        return method.Params[1].AsString;
    }

    // Members are built in declaration order and destroyed in reverse. As a result, server
    // outlives the transport and server class that take it, and both filter registrations outlive
    // everything that looks a filter up by name.
    TCompressionFilterRegistration compression;
    filters::TEncryptionFilterRegistration encryption;
    TDSServer server;
    TDSTCPServerTransport transport{server};
    TDSServerClass serverClass{server};
    TSQLConnection connection;
    TSqlServerMethod method;
};

// A 100-byte echo through both filters and a raw TCP ping-pong of 100
// bytes, in turn.
void BM_FilteredEcho100AgainstRawRoundTrip(benchmark::State& state)
{
    // Pinned before any server or client starts, so every thread started below runs on the same
    // CPU.
    bench::TOneCpu pin;
    bench::TRawEchoServer rawServer(100);
    bench::TRawClient raw(rawServer.Port(), 100);
    TEchoServer echo;
    const std::string text = SampleText(100);
    // TPaired writes its counters in its destructor, when this function returns.
    bench::TPaired paired(state);
    for (auto _ : state) {
        paired.Baseline([&] { raw.RoundTrip(); });
        paired.Measured([&] { benchmark::DoNotOptimize(echo.Echo(text)); });
    }
}
BENCHMARK(BM_FilteredEcho100AgainstRawRoundTrip);

// The codec work on one side of a 100-byte echo: the call encoded through
// both filters and decoded again, then the same for its result.
void BM_FilteredMessageCodec100(benchmark::State& state)
{
    TCompressionFilterRegistration compression;
    filters::TEncryptionFilterRegistration encryption;
    TTransportFilterCollection filters;
    filters.AddFilter("ZLibCompression");
    filters.GetFilter(filters.AddFilter("EncryptionFilter")).SetParameterValue("Key", "417");
    // Rebuilt from the first collection's description to stand for the peer. The call is encoded
    // with mirrored and decoded with filters, and the result goes the other way, as the two ends
    // of a connection would.
    const TTransportFilterCollection mirrored = TTransportFilterCollection::FromDescription(*filters.Description());
    const std::string text = SampleText(100);
    const wire::TLimits limits;
    for (auto _ : state) {
        wire::TOutgoing call{wire::Call, 7};
        auto args = std::make_unique<TJSONArray>();
        args->Add(std::make_unique<TJSONString>(text));
        call.Pairs.AddPair("method", "TDSServerModule1.Echo").AddPair("args", std::move(args));
        TBytes frame = wire::Encode(call, mirrored);
        // The frame's header, HeaderSize bytes, is skipped before decoding.
        wire::TMessage received = wire::Decode(std::span(frame).subspan(wire::HeaderSize), filters, limits);
        wire::TOutgoing result{wire::Result, received.Id};
        result.Pairs.AddPair("result", text);
        frame = wire::Encode(result, filters);
        benchmark::DoNotOptimize(wire::Decode(std::span(frame).subspan(wire::HeaderSize), mirrored, limits));
    }
}
BENCHMARK(BM_FilteredMessageCodec100);

// The filter work of one 1 MiB echo, both directions, in this process.
void BM_InProcessFilterWork1MiB(benchmark::State& state)
{
    // Real time is compared with the real time of BM_FilteredEcho1MiB: this time / echo time must
    // be >= 0.7, so the filters must account for at least 70% of the whole echo.
    const std::string text = SampleText(MiB);
    TCompressionFilter compression;
    filters::TTransportEncryptFilter encryption;
    encryption.SetParameterValue("Key", "417");
    for (auto _ : state) {
        for (int direction = 0; direction < 2; ++direction) {
            // Each direction starts from a fresh copy of the text. ProcessInput runs compression
            // then encryption, and ProcessOutput runs them in the reverse order.
            TBytes data(text.begin(), text.end());
            data = compression.ProcessInput(std::move(data));
            data = encryption.ProcessInput(std::move(data));
            data = encryption.ProcessOutput(std::move(data));
            data = compression.ProcessOutput(std::move(data));
            benchmark::DoNotOptimize(data.data());
        }
    }
    // Counts 1 MiB per iteration, although each iteration passes the data in both directions.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * MiB));
}
BENCHMARK(BM_InProcessFilterWork1MiB)->UseRealTime();

void BM_FilteredEcho1MiB(benchmark::State& state)
{
    TEchoServer echo;
    const std::string text = SampleText(MiB);
    for (auto _ : state)
        benchmark::DoNotOptimize(echo.Echo(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * MiB));
}
BENCHMARK(BM_FilteredEcho1MiB)->UseRealTime();

void BM_ZlibFastest1MiB(benchmark::State& state)
{
    const std::string text = SampleText(MiB);
    // compressBound gives the worst-case output size, so compress2 always has room. size is reset
    // each iteration because compress2 overwrites it with the compressed length.
    TBytes out(compressBound(MiB));
    for (auto _ : state) {
        uLongf size = static_cast<uLongf>(out.size());
        compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), MiB, Z_BEST_SPEED);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * MiB));
}
BENCHMARK(BM_ZlibFastest1MiB);

// A call's message, as small buffers go: zlib's fastest level against what
// the filter does with it.
const std::string CallMessage =
    R"({"type":"call","id":7,"method":"TDSServerModule1.Echo","args":[")" + SampleText(100) + R"("]})";

void BM_ZlibFastestCallMessage(benchmark::State& state)
{
    // The baseline for the filter: filter time / zlib-fastest time must be <= 1.0 on this small
    // message.
    TBytes out(compressBound(static_cast<uLong>(CallMessage.size())));
    for (auto _ : state) {
        uLongf size = static_cast<uLongf>(out.size());
        compress2(out.data(), &size, reinterpret_cast<const Bytef*>(CallMessage.data()),
                  static_cast<uLong>(CallMessage.size()), Z_BEST_SPEED);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ZlibFastestCallMessage);

void BM_FilterCompressCallMessage(benchmark::State& state)
{
    TCompressionFilter compression;
    const TBytes message(CallMessage.begin(), CallMessage.end());
    for (auto _ : state)
        benchmark::DoNotOptimize(compression.ProcessInput(message));
}
BENCHMARK(BM_FilterCompressCallMessage);

#ifdef SUITE_HAVE_LIBDEFLATE
void BM_LibdeflateZlibFastest1MiB(benchmark::State& state)
{
    const std::string text = SampleText(MiB);
    // Level 1. The compressor is freed only after the loop, and the output buffer uses
    // libdeflate's own bound.
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
    TBytes out(libdeflate_zlib_compress_bound(compressor, MiB));
    for (auto _ : state) {
        benchmark::DoNotOptimize(libdeflate_zlib_compress(compressor, text.data(), MiB, out.data(), out.size()));
    }
    libdeflate_free_compressor(compressor);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * MiB));
}
BENCHMARK(BM_LibdeflateZlibFastest1MiB);
#endif

}  // namespace

int main(int argc, char** argv)
{
    // Each entry gives measured, baseline, comparison and target. A ":name" suffix selects a
    // TPaired counter, and "/real_time" selects a benchmark that uses real time. When libdeflate
    // is not built, that ratio's names are absent and RunWithRatios skips it.
    return bench::RunWithRatios(
        argc, argv,
        {{"BM_Memcpy", "BM_Scramble", ">=", 0.5},
         {"BM_FilteredEcho100AgainstRawRoundTrip:measured_us", "BM_FilteredEcho100AgainstRawRoundTrip:baseline_us",
          "<=", 1.5},
         {"BM_InProcessFilterWork1MiB/real_time", "BM_FilteredEcho1MiB/real_time", ">=", 0.7},
         {"BM_FilterCompressCallMessage", "BM_ZlibFastestCallMessage", "<=", 1.0},
         {"BM_LibdeflateZlibFastest1MiB", "BM_ZlibFastest1MiB", "<=", 1.0}});
}
