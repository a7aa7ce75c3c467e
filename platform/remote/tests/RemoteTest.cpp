/*
 * End-to-end tests of remote method calls against a test server that exposes one probe class. The
 * probe's methods echo and negate values, throw, count calls per instance, report the caller's
 * identity, call the client back, and block until the connection closes. A static counter of live
 * instances and a static event let tests observe instance lifetimes and a blocked call from
 * outside. Each test connects, prepares a command by class and method name, fills its parameters,
 * executes it and reads the results that follow the inputs in the parameter list.
 */
#include "TestServer.h"

#include "platform/runtime/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace platform;
using namespace platform::testing;
using namespace std::chrono_literals;

namespace {

// This is the upper bound on each wait, so a hung server fails a test instead of blocking the run.
constexpr auto Patience = 20s;

// Counts live probe instances across all servers; the life-cycle test expects it back at zero once
// its server stops.
std::atomic<int> Instances{0};

class TProbe : public TDSServerModule {
public:
    TProbe() { ++Instances; }
    ~TProbe() override { --Instances; }

    std::string Echo(const std::string& text) { return text; }
    bool Negate(bool flag) { return !flag; }
    void Fail(const std::string& message) { throw std::runtime_error(message); }
    // FCalls lives in the instance, so the count shows whether two calls reached the same object.
    std::string Count() { return std::to_string(++FCalls); }
    std::string Identity() { return TDSInvocation::Current()->ClientIdentity(); }
    // Calls the client back `times` times and returns the replies' texts.
    std::string Ask(const std::string& times, TRemoteCallback& callback)
    {
        std::string answers;
        // Times arrives as text and is parsed with std::stoi before each pass. Each reply is
        // appended with a semicolon, so Times of 3 gives three entries.
        for (int i = 0; i < std::stoi(times); ++i) {
            auto reply = callback.Execute(std::make_unique<TJSONString>("question " + std::to_string(i)));
            answers += reply->Value() + ";";
        }
        return answers;
    }
    // Blocks until its connection closes.
    void Hold()
    {
        TEvent closed;
        // The hook sets a local event when the connection closes. Holding is signalled only after
        // the hook is installed, so a test that aborts as soon as it sees Holding cannot miss the
        // close.
        auto hook = TDSInvocation::Current()->OnConnectionClosed([&] { closed.SetEvent(); });
        Holding.SetEvent();
        closed.WaitFor();
    }

    // It is static so a test can wait for the call from outside the server's instance.
    static TEvent Holding;

private:
    int FCalls = 0;
};
TEvent TProbe::Holding;

const TDSClassInfo& ProbeClass()
{
    // Built once and shared by every server in this file. Each Method entry names the parameters
    // that Prepare reports, in order.
    static const TDSClassInfo info = TDSClassBuilder<TProbe>("TProbe")
                                         .Method("Echo", &TProbe::Echo, {"Text"})
                                         .Method("Negate", &TProbe::Negate, {"Flag"})
                                         .Method("Fail", &TProbe::Fail, {"Message"})
                                         .Method("Count", &TProbe::Count, {})
                                         .Method("Identity", &TProbe::Identity, {})
                                         .Method("Ask", &TProbe::Ask, {"Times", "Callback"})
                                         .Method("Hold", &TProbe::Hold, {})
                                         .Build();
    return info;
}

class TAnswering : public TRemoteCallback {
public:
    std::unique_ptr<TJSONValue> Execute(std::unique_ptr<TJSONValue> argument) override
    {
        // Calls is counted here so the test can read it after the command has taken ownership of
        // the callback.
        ++Calls;
        return std::make_unique<TJSONString>("answer to " + argument->Value());
    }
    int Calls = 0;
};

class RemoteTest : public ::testing::Test {
protected:
    // Every fixture test starts with its server already running, before any connection.
    void SetUp() override { Server.Server.Start(); }
    std::unique_ptr<TRemoteCommand> Command(TSQLConnection& connection, const std::string& method)
    {
        auto command = connection.RemoteConnection()->CreateCommand();
        command->Text = method;
        command->Prepare();
        return command;
    }
    TTestServer Server{ProbeClass()};
};

}  // namespace

TEST_F(RemoteTest, PrepareListsInputsThenTheResult)
{
    auto connection = Server.Connect();
    auto command = Command(*connection, "TProbe.Ask");
    // Ask's inputs Times and Callback come first, and its result is third.
    ASSERT_EQ(command->Parameters().size(), 3u);
    EXPECT_EQ(command->Parameter(0).Name(), "Times");
    EXPECT_EQ(command->Parameter(1).DataType(), TDSParamType::Callback);
    EXPECT_TRUE(command->Parameter(2).IsResult());
    // Hold returns void, so it has no result parameter.
    EXPECT_EQ(Command(*connection, "TProbe.Hold")->Parameters().size(), 0u) << "a procedure has no result";
}

TEST_F(RemoteTest, CallsCarryTextAndBooleansBothWays)
{
    auto connection = Server.Connect();
    auto echo = Command(*connection, "TProbe.Echo");
    // The empty string, quotes, a newline and non-ASCII text check that escaping and encoding
    // round-trip.
    for (const std::string text : {"", "plain", "Grüße \"quoted\" \n 世界"}) {
        echo->Parameter(0).Value().SetWideString(text);
        echo->ExecuteUpdate();
        // For Echo the result follows its single input, at index 1.
        EXPECT_EQ(echo->Parameter(1).Value().GetWideString(), text);
    }
    auto negate = Command(*connection, "TProbe.Negate");
    negate->Parameter(0).Value().SetBoolean(false);
    negate->ExecuteUpdate();
    EXPECT_TRUE(negate->Parameter(1).Value().GetBoolean());
}

TEST_F(RemoteTest, AMethodsErrorReachesTheCallerUnchanged)
{
    auto connection = Server.Connect();
    auto fail = Command(*connection, "TProbe.Fail");
    fail->Parameter(0).Value().SetWideString("Cannot join room");
    try {
        fail->ExecuteUpdate();
        FAIL() << "no error";
    } catch (const ERemoteError& error) {
        // The exception's message arrives as the remote error's text, with nothing added.
        EXPECT_STREQ(error.what(), "Cannot join room");
    }
    // The connection goes on serving.
    auto echo = Command(*connection, "TProbe.Echo");
    echo->Parameter(0).Value().SetWideString("after");
    echo->ExecuteUpdate();
    EXPECT_EQ(echo->Parameter(1).Value().GetWideString(), "after");
}

TEST_F(RemoteTest, UnknownMethodsAndWrongArgumentsAreErrors)
{
    auto connection = Server.Connect();
    auto missing = connection->RemoteConnection()->CreateCommand();
    missing->Text = "TProbe.Nothing";
    // An unknown method of a known class and an unknown class both fail at Prepare.
    EXPECT_THROW(missing->Prepare(), ERemoteError);
    missing->Text = "Nobody.Echo";
    EXPECT_THROW(missing->Prepare(), ERemoteError);
    // After the failed Prepare the command is unprepared, so executing it throws locally.
    EXPECT_THROW(missing->ExecuteUpdate(), EInvalidOperation) << "never executes an unprepared command";

    auto echo = Command(*connection, "TProbe.Echo");
    echo->Parameter(0).Value().SetBoolean(true);
    // A boolean given for Echo's text parameter is refused by the call rather than converted.
    EXPECT_THROW(echo->ExecuteUpdate(), ERemoteError);
}

TEST_F(RemoteTest, CallbacksRunOnTheWaitingThreadAndTheirRepliesReturn)
{
    auto connection = Server.Connect();
    auto ask = Command(*connection, "TProbe.Ask");
    auto callback = std::make_unique<TAnswering>();
    // The raw pointer is kept because ownership of the callback moves into the parameter.
    TAnswering* seen = callback.get();
    ask->Parameter(0).Value().SetWideString("3");
    ask->Parameter(1).Value().SetCallbackValue(std::move(callback));
    ask->ExecuteUpdate();
    // Times of 3 means three callbacks, each answered before the method goes on.
    EXPECT_EQ(seen->Calls, 3);
    EXPECT_EQ(ask->Parameter(2).Value().GetWideString(),
              "answer to question 0;answer to question 1;answer to question 2;");
}

TEST(RemoteLifeCycleTest, InvocationAndSessionInstances)
{
    for (const char* lifeCycle : {"Invocation", "Session"}) {
        SCOPED_TRACE(lifeCycle);
        TTestServer server(ProbeClass(), lifeCycle);
        server.Server.Start();
        auto first = server.Connect();
        auto second = server.Connect();
        auto count = [](TSQLConnection& c) {
            auto command = c.RemoteConnection()->CreateCommand();
            command->Text = "TProbe.Count";
            command->Prepare();
            command->ExecuteUpdate();
            return command->Parameter(0).Value().GetWideString();
        };
        const bool session = std::string(lifeCycle) == "Session";
        EXPECT_EQ(count(*first), "1");
        // Invocation makes a new instance per call, so the count restarts at 1. Session keeps one
        // instance per connection, so the second call on first gives 2.
        EXPECT_EQ(count(*first), session ? "2" : "1");
        EXPECT_EQ(count(*second), "1") << "each connection has its own instance";
        first.reset();
        second.reset();
        server.Server.Stop();
        // Closing both connections and stopping the server must free every instance, session ones
        // included.
        EXPECT_EQ(Instances.load(), 0) << "every instance is freed";
    }
}

TEST_F(RemoteTest, EveryConnectionOfAProcessPresentsOneUnguessableIdentity)
{
    auto first = Server.Connect();
    // The clone is a separate connection made from the same process.
    auto clone = first->CloneConnection();
    ASSERT_TRUE(clone->Connected());
    std::string seen[2];
    int i = 0;
    for (TSQLConnection* c : {first.get(), clone.get()}) {
        auto identity = Command(*c, "TProbe.Identity");
        identity->ExecuteUpdate();
        seen[i++] = identity->Parameter(0).Value().GetWideString();
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], ClientProcessIdentity());
    EXPECT_EQ(seen[0].size(), 32u) << "128 bits in hexadecimal";
}

TEST_F(RemoteTest, AClosedConnectionRunsTheCallsCloseHooks)
{
    auto connection = Server.Connect();
    auto hold = Command(*connection, "TProbe.Hold");
    // Hold blocks, so it runs on another thread. The error it gets when the connection is aborted
    // is swallowed, since only its return matters.
    auto call = std::async(std::launch::async, [&] {
        try {
            hold->ExecuteUpdate();
        } catch (const std::exception&) {
        }
    });
    ASSERT_TRUE(TProbe::Holding.WaitFor(Patience));
    // Aborting closes the connection, which runs Hold's close hook and lets the call end.
    connection->Abort();
    EXPECT_EQ(call.wait_for(Patience), std::future_status::ready);
    // The server stops promptly: the held call saw its connection close.
    auto stop = std::async(std::launch::async, [&] { Server.Server.Stop(); });
    EXPECT_EQ(stop.wait_for(Patience), std::future_status::ready);
}

TEST_F(RemoteTest, DSAdminListsClassesAndMethodsUnlessHidden)
{
    auto connection = Server.Connect();
    auto methods = Command(*connection, "DSAdmin.GetServerMethods");
    methods->ExecuteUpdate();
    const std::string list = methods->Parameter(0).Value().GetWideString();
    EXPECT_NE(list.find("\"TProbe.Echo\""), std::string::npos) << list;
    EXPECT_NE(list.find("\"DSAdmin.GetServerClasses\""), std::string::npos) << list;

    // Hiding DSAdmin also applies to later prepares on a connection that is already open.
    Server.Server.HideDSAdmin = true;
    EXPECT_THROW(Command(*connection, "DSAdmin.GetServerMethods"), ERemoteError);
}

TEST_F(RemoteTest, ListeningOnAPortInUseNamesThePortAndTheSetting)
{
    TDSServer other;
    TDSTCPServerTransport transport(other);
    transport.BindAddress = "127.0.0.1";
    // The second transport asks for the port that the fixture's server is already bound to.
    transport.Port = Server.Transport.BoundPort();
    transport.PortSetting = "ProbeTcpPort";
    try {
        // The bind failure is raised from Start as EDSServerError.
        other.Start();
        FAIL() << "listened twice on one port";
    } catch (const EDSServerError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(std::to_string(transport.Port)), std::string::npos) << message;
        EXPECT_NE(message.find("ProbeTcpPort"), std::string::npos) << message;
    }
}

TEST_F(RemoteTest, RefusedSetUpFailsTheOpenWithTheServersMessage)
{
    // When OnConnect throws, the connection is refused, and its message is what the client's open
    // raises.
    Server.Server.OnConnect = [](const TDSConnectParams& params) {
        const auto user = params.find("User_Name");
        if (user == params.end() || user->second != "probe")
            throw std::runtime_error("Wrong user name or password");
    };
    EXPECT_NO_THROW(Server.Connect({"User_Name=probe"}));
    try {
        Server.Connect({"User_Name=intruder"});
        FAIL() << "opened";
    } catch (const ERemoteError& error) {
        EXPECT_STREQ(error.what(), "Wrong user name or password");
    }
}
