// Remote calls against raw TCP on loopback, measured in the same run.

#include "BenchSupport.h"

#include "QuietCallback.h"
#include "chat/client/ChatClientProxy.h"
#include "chat/engine/ChatDataModule.h"
#include "chat/server/ChatServerContainer.h"
#include "platform/remote/Protocol.h"

#include <future>

using namespace platform;

namespace {

// Returns its argument untouched, so a call's time is almost entirely protocol and transport cost.
class TEchoModule : public TDSServerModule {
public:
    std::string Echo(const std::string& text) { return text; }
};

const TDSClassInfo& EchoClass()
{
    // A function-local static, built once on first use with thread-safe initialization, so that
    // OnGetClass can return its address on every request.
    static const TDSClassInfo info =
        TDSClassBuilder<TEchoModule>("TEchoModule").Method("Echo", &TEchoModule::Echo, {"Text"}).Build();
    return info;
}

constexpr std::size_t SmallCallBytes = 100;

// A small call and a raw TCP ping-pong of about the same size, in turn.
void BM_RemoteCallAgainstRawRoundTrip(benchmark::State& state)
{
    // Pinned before either server starts, so all of their threads share one CPU.
    bench::TOneCpu pin;
    bench::TRawEchoServer rawServer(SmallCallBytes);
    bench::TRawClient raw(rawServer.Port(), SmallCallBytes);

    TDSServer server;
    TDSTCPServerTransport transport(server);
    transport.Port = 0;
    transport.BindAddress = "127.0.0.1";
    TDSServerClass serverClass(server);
    serverClass.OnGetClass = [](TDSServerClass&, const TDSClassInfo*& info) { info = &EchoClass(); };
    server.Start();

    TSQLConnection connection;
    connection.Params = {"HostName=127.0.0.1", "Port=" + std::to_string(transport.BoundPort())};
    connection.Open();
    // Prepared once outside the timed loop, so each iteration only sets the parameter and executes
    // the call.
    auto command = connection.RemoteConnection()->CreateCommand();
    command->Text = "TEchoModule.Echo";
    command->Prepare();
    const std::string text(32, 'x');  // a call frame of about SmallCallBytes
    {
        bench::TPaired paired(state);
        for (auto _ : state) {
            paired.Baseline([&] { raw.RoundTrip(); });
            paired.Measured([&] {
                command->Parameter(0).Value().SetWideString(text);
                command->ExecuteUpdate();
            });
        }
    }
    connection.Close();
    server.Stop();
}
BENCHMARK(BM_RemoteCallAgainstRawRoundTrip);

constexpr int RoomSize = 100;

// One sentence to a room of 100 remote participants, and 100 raw TCP
// ping-pongs with 100 peers, in turn.
void BM_SendMessageToRoomOf100AgainstRawRoundTrips(benchmark::State& state)
{
    bench::TOneCpu pin;
    bench::TRawEchoServer rawServer(SmallCallBytes);
    // 100 raw clients, each echoed by its own server thread, to match the 100 room participants.
    std::vector<std::unique_ptr<bench::TRawClient>> raw;
    for (int i = 0; i < RoomSize; ++i)
        raw.push_back(std::make_unique<bench::TRawClient>(rawServer.Port(), SmallCallBytes));

    chat::TChatServer registry;
    chat::TChatServerOptions options;
    options.TcpPort = 0;
    options.HttpPort = 0;
    options.BindAddress = "127.0.0.1";
    // Both ports are 0, so the system chooses them. The TCP port is read back from the container's
    // transport.
    chat::TServerContainer2 container(options);
    registry.CreateRoom("bench");
    const auto connect = [&] {
        auto connection = std::make_unique<TSQLConnection>();
        connection->Params = {"HostName=127.0.0.1",
                              "Port=" + std::to_string(container.DSTCPServerTransport1.BoundPort())};
        connection->Open();
        return connection;
    };
    std::vector<std::unique_ptr<TSQLConnection>> connections;
    std::vector<std::future<void>> stays;
    for (int i = 0; i < RoomSize; ++i) {
        connections.push_back(connect());
        // Each login runs on its own thread through std::async. The futures are kept and waited on
        // only after the room is terminated.
        stays.push_back(std::async(std::launch::async, [c = connections.back().get(), i] {
            chat::TChatServerMethodsClient proxy(c->RemoteConnection());
            proxy.LoginChatRoom("bench", "user" + std::to_string(i), std::make_unique<bench::TQuietCallback>());
        }));
    }
    // The sender is a 101st connection, separate from the participants.
    auto sender = connect();
    chat::TChatServerMethodsClient proxy(sender->RemoteConnection());
    // Wait until everybody is in: user99's sentence is accepted only then.
    while (!proxy.SendMessage("bench", "user" + std::to_string(RoomSize - 1), "ready?"))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    {
        bench::TPaired paired(state);
        for (auto _ : state) {
            paired.Baseline([&] {
                for (auto& client : raw)
                    client->RoundTrip();
            });
            // One SendMessage reaches all 100 participants. main requires it to cost at most 1.3
            // times 100 raw round trips.
            paired.Measured([&] { proxy.SendMessage("bench", "user0", "a sentence of moderate length for everyone"); });
        }
    }

    // Ending the room returns each blocked login, so the waits below finish before the container
    // and registry are destroyed.
    registry.TerminateRoom("bench");
    for (auto& stay : stays)
        stay.wait();
}
BENCHMARK(BM_SendMessageToRoomOf100AgainstRawRoundTrips);

// The message work of one delivery, both ends, without the network: the
// invoke encoded and decoded, its reply encoded and decoded.
void BM_DeliveryMessageCodec(benchmark::State& state)
{
    // No filters, so only encoding, decoding and the callback are timed.
    const TTransportFilterCollection none;
    const wire::TLimits limits;
    bench::TQuietCallback callback;
    for (auto _ : state) {
        auto sentence = std::make_unique<TJSONObject>();
        sentence->AddPair("timestamp", "2026-12-16 01:02:03.456")
            .AddPair("sender", "user0")
            .AddPair("content", "a sentence of moderate length for everyone");
        wire::TOutgoing invoke{wire::Invoke, 12345};
        invoke.Pairs.AddPair("callback", "cb1").AddPair("arg", std::move(sentence));
        TBytes frame = wire::Encode(invoke, none);
        wire::TMessage received = wire::Decode(std::span(frame).subspan(wire::HeaderSize), none, limits);
        wire::TOutgoing reply{wire::Reply, received.Id};
        // Take moves the sentence out of the decoded message and into the callback. The callback's
        // result becomes the reply's value.
        reply.Pairs.AddPair("value", callback.Execute(received.Take("arg")));
        frame = wire::Encode(reply, none);
        benchmark::DoNotOptimize(wire::Decode(std::span(frame).subspan(wire::HeaderSize), none, limits));
    }
}
BENCHMARK(BM_DeliveryMessageCodec);

}  // namespace

int main(int argc, char** argv)
{
    // Both ratios compare the TPaired counters of the same run: at most 1.5 for a single call and
    // at most 1.3 for the room delivery.
    return bench::RunWithRatios(argc, argv,
                                {{"BM_RemoteCallAgainstRawRoundTrip:measured_us",
                                  "BM_RemoteCallAgainstRawRoundTrip:baseline_us", "<=", 1.5},
                                 {"BM_SendMessageToRoomOf100AgainstRawRoundTrips:measured_us",
                                  "BM_SendMessageToRoomOf100AgainstRawRoundTrips:baseline_us", "<=", 1.3}});
}
