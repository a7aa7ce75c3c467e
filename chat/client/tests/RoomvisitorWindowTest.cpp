// roomvisitor's window driven as a user would, against a real chat server
// on loopback ports.

#include "WindowTesting.h"

#include "chat/client/ChatClientForm.h"
#include "chat/engine/ChatDataModule.h"
#include "chat/server/ChatServerContainer.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace chat;
using namespace platform;
using namespace platform::testing;

namespace {

class RoomvisitorWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TChatServerOptions options;
        options.TcpPort = 0;
        options.HttpPort = 0;
        options.BindAddress = "127.0.0.1";
        Container = std::make_unique<TServerContainer2>(options);
        ASSERT_TRUE(Registry.CreateRoom("public"));
    }
    void TearDown() override
    {
        // Terminating the room first ends any stay still open, so the clients' destructors find
        // their login threads finishing; the clients go before the server.
        Registry.TerminateRoom("public");
        Clients.clear();
        Container.reset();
    }

    TChatClientOptions Options(int tcpPort = 0) const
    {
        TChatClientOptions options;
        options.Host = "127.0.0.1";
        // A nonzero tcpPort replaces the server's TCP port, which lets a test point TCP at a
        // closed port.
        options.TcpPort = tcpPort ? tcpPort : Container->DSTCPServerTransport1.BoundPort();
        options.HttpPort = Container->DSHTTPService1.BoundPort();
        return options;
    }

    TChatClient& NewClient(const std::string& user, int tcpPort = 0)
    {
        // The fixture owns every client, so TearDown can destroy them before the server.
        auto& client = *Clients.emplace_back(std::make_unique<TChatClient>(Options(tcpPort)));
        client.UserIdEdit->setText(ToQ(user));
        client.show();
        return client;
    }

    static bool LoggedIn(TChatClient& c)
    {
        return c.Login->text() == "Logout" && c.SendMessage->isEnabled() && !c.http->isEnabled();
    }
    static bool LoggedOut(TChatClient& c)
    {
        // Besides the widget states, LoggedOut requires Connected() to be false, which the login
        // thread clears only at the very end of its cleanup.
        return c.Login->text() == "Login" && !c.SendMessage->isEnabled() && c.http->isEnabled() && !c.Connected();
    }
    static bool Shows(TChatClient& c, const QString& tail)
    {
        // Lines are matched by their ending because each begins with a timestamp that varies.
        for (const QString& line : c.ChatMessages->toPlainText().split('\n'))
            if (line.endsWith(tail))
                return true;
        return false;
    }
    void Send(TChatClient& c, const QString& text)
    {
        c.MessageMemo->setPlainText(text);
        QTest::mouseClick(c.SendMessage, Qt::LeftButton);
    }

    // Tests read the message boxes the window shows from Boxes.Shown.
    TMessageBoxes Boxes;
    TChatServer Registry;
    std::unique_ptr<TServerContainer2> Container;
    std::vector<std::unique_ptr<TChatClient>> Clients;
};

}  // namespace

TEST_F(RoomvisitorWindowTest, LoginSwitchesStatesAndShowsPushedLines)
{
    TChatClient& john = NewClient("john");
    EXPECT_TRUE(LoggedOut(john));
    EXPECT_EQ(john.size(), QSize(555, 597));
    QTest::mouseClick(john.Login, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return Shows(john, " - admin: Welcome john"); }));
    EXPECT_TRUE(LoggedIn(john));

    QTest::mouseClick(john.Login, Qt::LeftButton);  // Logout
    // The click only sends the logout; the window keeps showing "Logout" until the login thread
    // has finished.
    EXPECT_EQ(john.Login->text(), "Logout") << "until the thread has cleaned up";
    ASSERT_TRUE(PumpUntil([&] { return LoggedOut(john); }));
    EXPECT_TRUE(Shows(john, " - admin: Bye john"));
    EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(RoomvisitorWindowTest, EmptyNamesShowTheInformationBox)
{
    TChatClient& client = NewClient("john");
    // Each of the two cases shows the information box and starts no login.
    for (const auto& [room, user] : {std::pair{"", "john"}, std::pair{"public", ""}}) {
        client.ChatRoomEdit->setText(room);
        client.UserIdEdit->setText(user);
        QTest::mouseClick(client.Login, Qt::LeftButton);
    }
    ASSERT_EQ(Boxes.Shown.size(), 2u);
    EXPECT_EQ(Boxes.Shown[0].Text, "Both chat room and user id need to be filled in");
    EXPECT_EQ(Boxes.Shown[0].Type, TMsgDlgType::mtInformation);
    EXPECT_TRUE(LoggedOut(client));

    // A room named " " is created so that a login with a blank room name can succeed.
    Registry.CreateRoom(" ");
    client.ChatRoomEdit->setText(" ");  // blanks are a name
    client.UserIdEdit->setText("john");
    QTest::mouseClick(client.Login, Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return Shows(client, "Welcome john"); }));
    EXPECT_EQ(Boxes.Shown.size(), 2u);
    Registry.TerminateRoom(" ");
}

TEST_F(RoomvisitorWindowTest, SendClearsTheMemoOnlyOnSuccess)
{
    TChatClient& john = NewClient("john");
    QTest::mouseClick(john.Login, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return Shows(john, "Welcome john"); }));

    Send(john, "hello there");
    // SendMessage blocks until the server answers, so the memo is already cleared when the click
    // returns.
    EXPECT_TRUE(john.MessageMemo->toPlainText().isEmpty());
    ASSERT_TRUE(PumpUntil([&] { return Shows(john, " - john: hello there"); }));

    // Changing the user id to one not in the room makes the server answer false.
    john.UserIdEdit->setText("mary");  // not in the room: the server says no
    Send(john, "as mary");
    EXPECT_EQ(john.MessageMemo->toPlainText(), "as mary");
    EXPECT_TRUE(Boxes.Shown.empty()) << "a refused sentence shows nothing";
    john.UserIdEdit->setText("john");
}

TEST_F(RoomvisitorWindowTest, TwoClientsChatOverTcpAndHttpUntilTheRoomEnds)
{
    TChatClient& john = NewClient("john");
    TChatClient& mary = NewClient("mary");
    // mary switches to HTTP before logging in, since the box is disabled during a stay.
    QTest::mouseClick(mary.http, Qt::LeftButton);  // mary comes over HTTP
    ASSERT_TRUE(mary.http->isChecked());
    QTest::mouseClick(john.Login, Qt::LeftButton);
    QTest::mouseClick(mary.Login, Qt::LeftButton);
    // Each is welcomed; who joined first, and so saw the other's welcome,
    // is up to the threads.
    ASSERT_TRUE(PumpUntil([&] { return Shows(john, "Welcome john") && Shows(mary, "Welcome mary"); }));

    Send(john, "hi mary");
    Send(mary, "hi john");
    ASSERT_TRUE(PumpUntil([&] { return Shows(mary, " - john: hi mary") && Shows(john, " - mary: hi john"); }));

    // Ending the room ends both stays, and each login thread reports LoggedOut.
    Registry.TerminateRoom("public");
    EXPECT_TRUE(PumpUntil([&] { return LoggedOut(john) && LoggedOut(mary); }));
    EXPECT_TRUE(Shows(john, " - admin: Chat room terminated"));
    EXPECT_TRUE(Shows(mary, " - admin: Chat room terminated"));
}

TEST_F(RoomvisitorWindowTest, TheHttpBoxSwitchesConnectionsAndDropsTheOldProxy)
{
    // TCP points at a closed port; only the HTTP connection can work.
    TChatClient& john = NewClient("john", 1);
    QTest::mouseClick(john.Login, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return !john.LoginThreadRunning(); }));
    EXPECT_TRUE(LoggedOut(john));
    EXPECT_TRUE(Boxes.Shown.empty()) << "a failed login shows nothing";

    QTest::mouseClick(john.http, Qt::LeftButton);
    // Switching to HTTP closes the TCP connection if it was open.
    EXPECT_FALSE(john.TCPSQLConn.Connected());
    QTest::mouseClick(john.Login, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return Shows(john, "Welcome john"); }));
    Send(john, "over http");
    EXPECT_TRUE(john.HTTPSQLConn.Connected());
    ASSERT_TRUE(PumpUntil([&] { return Shows(john, "john: over http"); }));

    // The stay ends without a Logout click; the proxy made on the HTTP
    // connection stays. Switching back closes that connection, and the
    // next Send must not use the stale proxy.
    Registry.TerminateRoom("public");
    ASSERT_TRUE(PumpUntil([&] { return !john.LoginThreadRunning(); }));
    // The first click closes the HTTP connection and drops its proxy, the second switches back to
    // HTTP, so the next Send has to build a fresh proxy.
    QTest::mouseClick(john.http, Qt::LeftButton);
    QTest::mouseClick(john.http, Qt::LeftButton);
    Registry.CreateRoom("public");
    john.ChatMessages->clear();
    QTest::mouseClick(john.Login, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return Shows(john, "Welcome john") && LoggedIn(john); }));
    Send(john, "again");
    // On failure, the message shows the text of the first box if one was shown.
    EXPECT_TRUE(john.MessageMemo->toPlainText().isEmpty()) << (Boxes.Shown.empty() ? "" : Boxes.Shown[0].Text);
    EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(RoomvisitorWindowTest, ClosingWhileLoggedInEndsPromptlyEvenWhenLogoutMissesTheUser)
{
    // The plain pass ends the stay through its logout; in the renamed pass the logout misses, the
    // destructor's three-second wait runs out and Abort closes the thread's connection.
    for (const bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "the boxes name another user" : "plain close");
        auto client = std::make_unique<TChatClient>(Options());
        client->show();
        QTest::mouseClick(client->Login, Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return Shows(*client, "Welcome john"); }));
        if (renamed)
            client->UserIdEdit->setText("nobody");
        client->close();
        client.reset();  // waits for the login thread, not for ever
        // john is free again: a new login is welcomed. (When the logout
        // missed, the server frees john once it sees the connection close.)
        TChatClient& again = NewClient("john");
        // Login is clicked again each time the window is logged out, since the server may still
        // hold john until it notices the closed connection.
        ASSERT_TRUE(PumpUntil([&] {
            if (LoggedOut(again))
                QTest::mouseClick(again.Login, Qt::LeftButton);
            return Shows(again, "Welcome john");
        }));
        QTest::mouseClick(again.Login, Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return LoggedOut(again); }));
        // Clearing the clients gives the next pass a clean fixture.
        Clients.clear();
    }
}

TEST(ChatLineTest, PushedValuesAreShownByPositionOrAsTheirText)
{
    const auto show = [](const char* json) { return FormatChatLine(*ParseJSONValue(json)); };
    EXPECT_EQ(show(R"({"timestamp":"t","sender":"john","content":"hi"})"), "t - john: hi");
    // Keys are ignored, and an empty third value leaves the line ending in ": ".
    EXPECT_EQ(show(R"({"a":"t","b":"john","c":""})"), "t - john: ") << "by position, not by key";
    // An object with one pair, an array and a plain string are all shown as their JSON text.
    EXPECT_EQ(show(R"({"status":true})"), R"({"status":true})");
    EXPECT_EQ(show(R"([1,2,3])"), "[1,2,3]");
    EXPECT_EQ(show(R"("plain")"), R"("plain")");
}
