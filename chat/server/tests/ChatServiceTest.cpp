// The chat service end to end: a real server on loopback ports, real client
// connections over TCP and over the HTTP tunnel, the typed proxy.

#include "chat/client/ChatClientProxy.h"
#include "chat/engine/ChatDataModule.h"
#include "chat/server/ChatServerContainer.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

using namespace chat;
using namespace platform;
using namespace std::chrono_literals;

namespace {

// Upper bound for every wait in these tests, so a failed expectation ends as a timeout after 20
// seconds instead of a hang.
constexpr auto Patience = 20s;

// One delivered message. The defaulted == compares both sender and content.
struct TLine {
    std::string Sender, Content;
    bool operator==(const TLine&) const = default;
};

// What one client has received, shared by its callback and the test.
class TInbox {
public:
    // Appends under the lock, then wakes every waiter so each pending WaitFor checks its count
    // again.
    void Add(TLine line)
    {
        std::lock_guard lock(FLock);
        FLines.push_back(std::move(line));
        FArrived.notify_all();
    }
    // Returns true once at least `times` lines match both sender and content, and false if
    // Patience runs out. The predicate is checked under the lock before the first wait, so a line
    // that arrived earlier counts at once.
    bool WaitFor(const std::string& sender, const std::string& content, int times = 1)
    {
        std::unique_lock lock(FLock);
        return FArrived.wait_for(lock, Patience, [&] { return CountLocked(sender, content) >= times; });
    }
    // A snapshot taken without waiting. It suits messages the code under test has already
    // delivered by the time it returns.
    int Count(const std::string& sender, const std::string& content)
    {
        std::lock_guard lock(FLock);
        return CountLocked(sender, content);
    }
    // Returns a copy so the caller can walk the lines while callbacks keep adding to the inbox.
    std::vector<TLine> Lines()
    {
        std::lock_guard lock(FLock);
        return FLines;
    }

private:
    // The caller must hold FLock. Each exact match adds the bool's 0 or 1 to the total.
    int CountLocked(const std::string& sender, const std::string& content) const
    {
        int n = 0;
        for (const TLine& line : FLines)
            n += line.Sender == sender && line.Content == content;
        return n;
    }
    std::mutex FLock;
    std::condition_variable FArrived;
    std::vector<TLine> FLines;
};

// Client-side callback that records each message the server pushes and acknowledges it with
// {"status": true}.
class TClientCallback : public TRemoteCallback {
public:
    explicit TClientCallback(std::shared_ptr<TInbox> inbox, std::function<void()> before = {})
        : FInbox(std::move(inbox)), FBefore(std::move(before))
    {
    }
    std::unique_ptr<TJSONValue> Execute(std::unique_ptr<TJSONValue> argument) override
    {
        // The hook runs before the message is recorded, so a test can hold back the reply to the
        // server.
        if (FBefore)
            FBefore();
        // Expects a JSON object whose pairs at indexes 1 and 2 carry sender and content. The
        // reference dynamic_cast throws std::bad_cast for any other value.
        const auto& message = dynamic_cast<const TJSONObject&>(*argument);
        FInbox->Add({message.Get(1).JsonValue()->Value(), message.Get(2).JsonValue()->Value()});
        auto reply = std::make_unique<TJSONObject>();
        reply->AddPair("status", MakeJSONBool(true));
        return reply;
    }

private:
    std::shared_ptr<TInbox> FInbox;
    std::function<void()> FBefore;
};

// One client's stay: its own connection and proxy on a thread of its own.
struct TStay {
    // Shared because the callback keeps its own pointer to the inbox after being moved into the
    // login thread.
    std::shared_ptr<TInbox> Inbox = std::make_shared<TInbox>();
    std::unique_ptr<TSQLConnection> Connection;
    // The future holds "" when the login returned normally, otherwise the exception's what() text.
    std::future<std::string> Result;  // empty text, or the login's error

    // Waits up to Patience for the login call to return.
    bool Finished() { return Result.wait_for(Patience) == std::future_status::ready; }
};

class ChatServiceTest : public ::testing::TestWithParam<const char*> {
protected:
    // Ports 0 let the system pick free ports, which NewConnection reads back through BoundPort.
    // The callback timeout comes from a virtual so ChatTimeoutTest can shorten it.
    void SetUp() override
    {
        TChatServerOptions options;
        options.TcpPort = 0;
        options.HttpPort = 0;
        options.BindAddress = "127.0.0.1";
        options.CallbackTimeout = CallbackTimeout();
        options.TunnelIdleTimeout = 2s;
        Container = std::make_unique<TServerContainer2>(options);
        // Rooms created through this instance are the ones the service finds, as every login to
        // "public" below relies on.
        ASSERT_TRUE(Registry.CreateRoom("public"));
    }
    // Terminating the room releases logins that are still blocked. Waiting on each future then
    // ensures no login thread still uses its stay or connection when the container goes away.
    void TearDown() override
    {
        // Ends every stay first, as roomkeeper's shutdown does.
        Registry.TerminateRoom("public");
        // A future that a test already consumed with get() is no longer valid, and calling wait()
        // on it is undefined, so it is skipped.
        for (auto& stay : Stays)
            if (stay->Result.valid())
                stay->Result.wait();
        Container.reset();
    }
    // Short, so that a delivery to a client that vanished cannot hold the
    // registry (and a slow sanitizer run) for long.
    virtual std::chrono::milliseconds CallbackTimeout() const { return 5s; }

    // The parameter "http" selects the HTTP tunnel; any other value selects plain TCP.
    bool Http() const { return std::string(GetParam()) == "http"; }

    // Returns a new, unopened connection aimed at the bound port of the selected transport.
    std::unique_ptr<TSQLConnection> NewConnection()
    {
        auto connection = std::make_unique<TSQLConnection>();
        connection->ConnectionName = Http() ? "DSHTTPCONNECTION" : "DSCONNECTION";
        const int port = Http() ? Container->DSHTTPService1.BoundPort() : Container->DSTCPServerTransport1.BoundPort();
        connection->Params = {"//DelegateConnection=TraceConnection", "DriverName=Remote", "HostName=127.0.0.1",
                              "Port=" + std::to_string(port)};
        if (Http())
            connection->Params.push_back("CommunicationProtocol=http");
        return connection;
    }

    // Starts a login; returns once the welcome arrived or the login failed.
    TStay& Login(const std::string& room, const std::string& user, std::function<void()> beforeEachMessage = {})
    {
        // Stays are held by unique_ptr so each TStay keeps its address as the vector grows; the
        // login thread captures it by reference.
        auto& stay = *Stays.emplace_back(std::make_unique<TStay>());
        stay.Connection = NewConnection();
        stay.Connection->Open();
        auto callback = std::make_unique<TClientCallback>(stay.Inbox, std::move(beforeEachMessage));
        // LoginChatRoom blocks for the whole stay, so it runs on its own thread. `mutable` lets
        // the captured callback be moved once more into the call.
        stay.Result = std::async(std::launch::async, [&stay, room, user, cb = std::move(callback)]() mutable {
            try {
                TChatServerMethodsClient proxy(stay.Connection->RemoteConnection());
                proxy.LoginChatRoom(room, user, std::move(cb));
                return std::string();
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
        });
        // Either the welcome comes or the login fails at once.
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        // Polls every 10 ms. The loop ends when the login has returned (refused or ended), the
        // welcome is seen, or Patience passes, so the caller still checks which case happened.
        while (stay.Result.wait_for(10ms) == std::future_status::timeout)
            if (stay.Inbox->Count("admin", "Welcome " + user) > 0 || std::chrono::steady_clock::now() > deadline)
                break;
        return stay;
    }

    // The proxy the main thread of a client uses for Send and Logout.
    TChatServerMethodsClient& Proxy()
    {
        // Lazily opens one extra connection, reused by every Proxy() call in a test. Sends and
        // logouts made through it act for users logged in over the stays' own connections.
        if (!FProxy) {
            FConnection = NewConnection();
            FConnection->Open();
            FProxy = std::make_unique<TChatServerMethodsClient>(FConnection->RemoteConnection());
        }
        return *FProxy;
    }

    TChatServer Registry;
    std::unique_ptr<TServerContainer2> Container;
    std::vector<std::unique_ptr<TStay>> Stays;
    // Declared before FProxy, so members are destroyed in reverse order and the proxy goes before
    // its connection.
    std::unique_ptr<TSQLConnection> FConnection;
    std::unique_ptr<TChatServerMethodsClient> FProxy;
};

}  // namespace

// Runs each test once over TCP and once over HTTP; the name generator gives the suffixes Tcp and
// Http.
INSTANTIATE_TEST_SUITE_P(Over, ChatServiceTest, ::testing::Values("tcp/ip", "http"),
                         [](const auto& info) { return std::string(info.param) == "http" ? "Http" : "Tcp"; });

TEST_P(ChatServiceTest, LoginBlocksWelcomedAndDuplicatesOrUnknownRoomsAreRefused)
{
    TStay& john = Login("public", "john");
    ASSERT_TRUE(john.Inbox->WaitFor("admin", "Welcome john"));
    // A 100 ms timeout shows the first login is still blocked inside LoginChatRoom.
    EXPECT_EQ(john.Result.wait_for(100ms), std::future_status::timeout) << "the login stays open";

    TStay& again = Login("public", "john");
    ASSERT_TRUE(again.Finished());
    EXPECT_EQ(again.Result.get(), "Cannot join room");

    TStay& nowhere = Login("nowhere", "john");
    ASSERT_TRUE(nowhere.Finished());
    EXPECT_EQ(nowhere.Result.get(), "Cannot join room");
    // John's only line is still his own welcome.
    EXPECT_EQ(john.Inbox->Lines().size(), 1u) << "refusals disturb nobody";
}

TEST_P(ChatServiceTest, SendReachesEveryoneIncludingTheSender)
{
    TStay& john = Login("public", "john");
    TStay& mary = Login("public", "mary");
    EXPECT_TRUE(Proxy().SendMessage("public", "john", "hello, Grüße"));
    // SendMessage returns only after every delivery.
    EXPECT_EQ(john.Inbox->Count("john", "hello, Grüße"), 1);
    EXPECT_EQ(mary.Inbox->Count("john", "hello, Grüße"), 1);
    // An empty sentence is delivered like any other.
    EXPECT_TRUE(Proxy().SendMessage("public", "mary", ""));
    EXPECT_EQ(john.Inbox->Count("mary", ""), 1);

    // An unknown user or an unknown room gives false and delivers nothing.
    EXPECT_FALSE(Proxy().SendMessage("public", "nobody", "x"));
    EXPECT_FALSE(Proxy().SendMessage("elsewhere", "john", "x"));
    EXPECT_EQ(john.Inbox->Count("nobody", "x") + john.Inbox->Count("john", "x"), 0);
}

TEST_P(ChatServiceTest, LogoutEndsTheStayOnceWithAFarewell)
{
    TStay& john = Login("public", "john");
    TStay& mary = Login("public", "mary");
    EXPECT_TRUE(Proxy().Logout("public", "john"));
    ASSERT_TRUE(john.Finished());
    EXPECT_EQ(john.Result.get(), "");
    // Count without waiting: the farewell reaches john before his stay returns.
    EXPECT_EQ(john.Inbox->Count("admin", "Bye john"), 1);
    EXPECT_TRUE(mary.Inbox->WaitFor("admin", "Bye john"));
    // John has left, so a second logout is refused.
    EXPECT_FALSE(Proxy().Logout("public", "john"));
}

TEST_P(ChatServiceTest, TerminatingTheRoomReleasesEveryLogin)
{
    TStay& john = Login("public", "john");
    TStay& mary = Login("public", "mary");
    // Each blocked login ends without error, after the room's final notice.
    EXPECT_TRUE(Registry.TerminateRoom("public"));
    for (TStay* stay : {&john, &mary}) {
        ASSERT_TRUE(stay->Finished());
        EXPECT_EQ(stay->Result.get(), "");
        EXPECT_EQ(stay->Inbox->Count("admin", "Chat room terminated"), 1);
    }
}

TEST_P(ChatServiceTest, ConcurrentSendersAreDeliveredWholeAndInOrder)
{
    TStay& john = Login("public", "john");
    TStay& mary = Login("public", "mary");
    constexpr int Sentences = 30;
    // Each speaker uses its own connection on its own thread. Lines from the two senders may
    // interleave, but each sender's numbers must arrive 0, 1, 2 and so on with none missing.
    auto speak = [&](const char* who) {
        auto connection = NewConnection();
        connection->Open();
        TChatServerMethodsClient proxy(connection->RemoteConnection());
        for (int i = 0; i < Sentences; ++i)
            EXPECT_TRUE(proxy.SendMessage("public", who, std::string(who) + " " + std::to_string(i)));
    };
    std::thread a(speak, "john"), b(speak, "mary");
    a.join();
    b.join();
    for (TStay* stay : {&john, &mary}) {
        const std::string last = std::to_string(Sentences - 1);
        ASSERT_TRUE(stay->Inbox->WaitFor("john", "john " + last));
        ASSERT_TRUE(stay->Inbox->WaitFor("mary", "mary " + last));
        int next[2] = {0, 0};
        for (const TLine& line : stay->Inbox->Lines()) {
            if (line.Sender == "admin")
                continue;
            const int who = line.Sender == "john" ? 0 : 1;
            // next[who] is the number expected next from that sender; admin lines are skipped
            // above.
            EXPECT_EQ(line.Content, line.Sender + " " + std::to_string(next[who]++));
        }
        EXPECT_EQ(next[0], Sentences);
        EXPECT_EQ(next[1], Sentences);
    }
}

TEST_P(ChatServiceTest, ADroppedClientIsLoggedOutAndItsIdFreed)
{
    TStay& john = Login("public", "john");
    TStay& mary = Login("public", "mary");
    // The connection closes with no logout. The server must notice, announce "Bye john", end the
    // stay and free the id for the login that follows.
    john.Connection->Abort();  // the client vanishes without a logout
    EXPECT_TRUE(mary.Inbox->WaitFor("admin", "Bye john"));
    ASSERT_TRUE(john.Finished());
    TStay& back = Login("public", "john");
    EXPECT_TRUE(back.Inbox->WaitFor("admin", "Welcome john"));
}

TEST_P(ChatServiceTest, ProxyRefusesAMissingConnectionAndRetriesAFailedPreparation)
{
    try {
        // A null connection is refused when the proxy is constructed, with the exact message
        // checked below, and the two-argument form is refused too.
        TChatServerMethodsClient proxy(nullptr);
        FAIL();
    } catch (const EInvalidOperation& error) {
        EXPECT_STREQ(error.what(), "Connection cannot be nil.  Make sure the connection has been opened.");
    }
    EXPECT_THROW(TChatServerMethodsClient(nullptr, false), EInvalidOperation);

    // A server that does not publish the chat service: preparation fails,
    // and the next call prepares again instead of running an unprepared
    // command.
    TDSServer bare;
    TDSTCPServerTransport transport(bare);
    transport.Port = 0;
    transport.BindAddress = "127.0.0.1";
    bare.Start();
    TSQLConnection connection;
    connection.Params = {"HostName=127.0.0.1", "Port=" + std::to_string(transport.BoundPort())};
    connection.Open();
    TChatServerMethodsClient proxy(connection.RemoteConnection());
    // Both attempts must fail as remote errors, which shows the second call prepared the command
    // again.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_THROW(proxy.SendMessage("public", "john", "hi"), ERemoteError);
}

// --- safe forms over the raw wire ------------------------------------------

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using boost::asio::ip::tcp;

// One blocking HTTP/1.1 GET on a fresh socket, optionally carrying the identity header. Socket and
// parse errors throw boost::system::system_error.
http::response<http::string_body> HttpGet(int port, const std::string& target, const std::string& identity = {})
{
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    http::request<http::string_body> request(http::verb::get, target, 11);
    request.set(http::field::host, "127.0.0.1");
    if (!identity.empty())
        request.set(TDSHTTPService::IdentityHeader, identity);
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return response;
}

using ChatSafetyTest = ChatServiceTest;

}  // namespace

// Only the "tcp/ip" value, because the raw-socket tests pick their ports directly and the
// parameter only affects Login and Proxy.
INSTANTIATE_TEST_SUITE_P(Over, ChatSafetyTest, ::testing::Values("tcp/ip"));

TEST_P(ChatSafetyTest, RestListsMethodsAndSpeaksOnlyForTheClientThatLoggedIn)
{
    const int port = Container->DSHTTPService1.BoundPort();
    const auto methods = HttpGet(port, "/rest/DSAdmin/GetServerMethods");
    EXPECT_EQ(methods.result(), http::status::ok);
    EXPECT_NE(methods.body().find("TChatServerMethods.SendMessage"), std::string::npos) << methods.body();

    TStay& john = Login("public", "john");
    const std::string say = "/rest/TChatServerMethods/SendMessage/public/john/hello%20world";
    // Without an identity, with a made-up identity, or with "guess", the REST call speaks for
    // nobody and returns false.
    EXPECT_EQ(HttpGet(port, say).body(), R"({"result":[false]})") << "no identity, no speech";
    EXPECT_EQ(HttpGet(port, say, "0123456789abcdef0123456789abcdef").body(), R"({"result":[false]})");
    EXPECT_EQ(HttpGet(port, "/rest/TChatServerMethods/Logout/public/john", "guess").body(), R"({"result":[false]})");
    EXPECT_EQ(john.Inbox->Count("john", "hello world"), 0);

    // This test process's own identity is the one that logged john in, so the same request now
    // succeeds.
    EXPECT_EQ(HttpGet(port, say, ClientProcessIdentity()).body(), R"({"result":[true]})");
    EXPECT_EQ(john.Inbox->Count("john", "hello world"), 1);

    const auto unknown = HttpGet(port, "/rest/TChatServerMethods/Nothing");
    EXPECT_EQ(unknown.result(), http::status::not_found);
    EXPECT_NE(unknown.body().find("\"error\""), std::string::npos);
}

TEST_P(ChatSafetyTest, MalformedInputClosesOnlyThatConnection)
{
    TStay& john = Login("public", "john");
    // Writes raw bytes, then reads until an error (end of stream counts) or 4096 bytes. Returns
    // what arrived and the last error code, which is set when the server hung up.
    const auto garbage = [](int port, const std::string& bytes) {
        boost::asio::io_context io;
        tcp::socket socket(io);
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
        boost::asio::write(socket, boost::asio::buffer(bytes));
        // The server answers or hangs up; it never stalls.
        std::string answer(4096, '\0');
        boost::system::error_code error;
        std::size_t total = 0;
        while (!error && total < answer.size())
            total += socket.read_some(boost::asio::buffer(answer.data() + total, answer.size() - total), error);
        return std::make_pair(answer.substr(0, total), error);
    };
    const int tcpPort = Container->DSTCPServerTransport1.BoundPort();
    // A frame claiming 4 GiB, then a well-sized frame that is not JSON.
    EXPECT_TRUE(garbage(tcpPort, std::string("\xff\xff\xff\xff", 4)).second);
    // A four-byte length of 3 followed by three bytes that are not JSON also gets the connection
    // closed.
    EXPECT_TRUE(garbage(tcpPort, std::string("\0\0\0\x03{{{", 7)).second);
    const auto http = garbage(Container->DSHTTPService1.BoundPort(), "NOT HTTP AT ALL\r\n\r\n");
    EXPECT_NE(http.first.find("400"), std::string::npos) << http.first;
    // A single 20000-byte header line must also be answered with a 400.
    const auto huge =
        garbage(Container->DSHTTPService1.BoundPort(), "GET / HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n");
    EXPECT_NE(huge.first.find("400"), std::string::npos) << huge.first;

    // John's login on its own connection survived all of the above.
    EXPECT_TRUE(Proxy().SendMessage("public", "john", "still fine"));
    EXPECT_EQ(john.Inbox->Count("john", "still fine"), 1);
}

namespace {
class ChatTimeoutTest : public ChatServiceTest {
protected:
    // Short enough that a stalled delivery times out well within Patience.
    std::chrono::milliseconds CallbackTimeout() const override { return 300ms; }
};
}  // namespace

INSTANTIATE_TEST_SUITE_P(Over, ChatTimeoutTest, ::testing::Values("tcp/ip", "http"),
                         [](const auto& info) { return std::string(info.param) == "http" ? "Http" : "Tcp"; });

TEST_P(ChatTimeoutTest, AClientThatNeverAnswersDoesNotHoldTheServer)
{
    TEvent release;
    std::atomic<bool> stall{false};
    // The slow client's callback blocks only once stall is set, which happens after both logins,
    // so its welcome still got through.
    TStay& slow = Login("public", "slow", [&] {
        if (stall)
            release.WaitFor();
    });
    TStay& mary = Login("public", "mary");
    stall = true;
    // The slow client's delivery times out; the speech still completes and
    // the slow client is taken for gone.
    EXPECT_TRUE(Proxy().SendMessage("public", "mary", "anyone there?"));
    EXPECT_EQ(mary.Inbox->Count("mary", "anyone there?"), 1);
    EXPECT_TRUE(mary.Inbox->WaitFor("admin", "Bye slow"));
    // Lets the stalled callback return so the slow stay's thread can finish.
    release.SetEvent();
    EXPECT_TRUE(slow.Finished());
}
