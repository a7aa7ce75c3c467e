// roomkeeper's windows driven as an operator would, with the real registry
// and service behind them.

#include "WindowTesting.h"

#include "chat/client/ChatClientProxy.h"
#include "chat/server/ChatRoomForm.h"
#include "chat/server/ChatServerContainer.h"
#include "chat/server/ChatServerForm.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <future>

using namespace chat;
using namespace platform;
using namespace platform::testing;

namespace {

// Accepts every delivery and throws it away.
class TSilentCallback : public TRemoteCallback {
public:
    std::unique_ptr<TJSONValue> Execute(std::unique_ptr<TJSONValue>) override
    {
        auto reply = std::make_unique<TJSONObject>();
        reply->AddPair("status", MakeJSONBool(true));
        return reply;
    }
};

class RoomkeeperWindowTest : public ::testing::Test {
protected:
    // Activating the window registers the admin room, which the tests below depend on; PumpUntil
    // processes events until activation has happened.
    void SetUp() override
    {
        Form = std::make_unique<TForm9>();
        Form->show();
        QApplication::setActiveWindow(Form.get());
        ASSERT_TRUE(PumpUntil([&] { return Form->isActiveWindow(); }));
    }
    void TearDown() override
    {
        Form->close();
        Form.reset();
    }

    // Enters the name and clicks Create the way an operator would.
    void CreateRoom(const QString& name)
    {
        Form->ChatRoomName->setText(name);
        QTest::mouseClick(Form->CreateChat, Qt::LeftButton);
    }

    // Returns the last visible room window with that name, or nullptr if there is none. Hidden
    // windows are skipped because ended rooms are hidden, not destroyed.
    TChatRoomForm* RoomWindow(const std::string& name)
    {
        TChatRoomForm* found = nullptr;
        for (auto* window : Form->findChildren<TChatRoomForm*>())
            if (window->RoomName() == name && window->isVisible())
                found = window;
        return found;
    }

    // Log lines with empty lines dropped, so a trailing newline adds nothing.
    static QStringList Lines(QPlainTextEdit* memo)
    {
        return memo->toPlainText().split('\n', Qt::SkipEmptyParts);
    }

    // Message boxes are recorded in Boxes.Shown for the tests to check.
    TMessageBoxes Boxes;
    TChatServer Registry;
    std::unique_ptr<TForm9> Form;
};

}  // namespace

TEST_F(RoomkeeperWindowTest, CreatingARoomOpensItsLogWindowWelcomingAdmin)
{
    CreateRoom("public");
    TChatRoomForm* room = RoomWindow("public");
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->windowTitle(), "public");
    EXPECT_EQ(room->size(), QSize(643, 341));
    // The log is filled through the event loop, so events are pumped until the first line appears.
    ASSERT_TRUE(PumpUntil([&] { return !Lines(room->Log).isEmpty(); }));
    EXPECT_TRUE(Lines(room->Log).first().endsWith(" - admin:Welcome admin")) << Lines(room->Log).first().toStdString();
    EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(RoomkeeperWindowTest, DuplicateAdminAndEmptyNamesAreRefused)
{
    CreateRoom("public");
    const auto windows = Form->findChildren<TChatRoomForm*>().size();

    CreateRoom("public");
    // Both the duplicate and the admin room's name produce the same error box.
    CreateRoom("admin");  // the admin room was registered on activation
    ASSERT_EQ(Boxes.Shown.size(), 2u);
    for (const auto& box : Boxes.Shown) {
        EXPECT_EQ(box.Text, "Room already exists");
        EXPECT_EQ(box.Type, TMsgDlgType::mtError);
    }
    CreateRoom("");
    EXPECT_EQ(Boxes.Shown.size(), 2u) << "an empty name does nothing";
    EXPECT_EQ(Form->findChildren<TChatRoomForm*>().size(), windows);

    // A blank is not trimmed away, so it opens a room of its own.
    CreateRoom(" ");  // blanks are a name
    EXPECT_NE(RoomWindow(" "), nullptr);
}

TEST_F(RoomkeeperWindowTest, ActivatingAgainRegistersTheAdminRoomOnce)
{
    TChatRoom other;
    for (int i = 0; i < 3; ++i) {
        QApplication::setActiveWindow(nullptr);
        QApplication::setActiveWindow(Form.get());
        PumpUntil([&] { return Form->isActiveWindow(); });
    }
    // Fails because the admin room already exists. Exactly one removal then succeeds, which shows
    // three activations registered it once. The form's admin room is registered again at the end
    // so teardown finds it.
    EXPECT_FALSE(Registry.CreateRoom("admin", other));
    EXPECT_TRUE(Registry.RemoveRoom("admin"));
    EXPECT_FALSE(Registry.RemoveRoom("admin")) << "registered once";
    EXPECT_TRUE(Registry.CreateRoom("admin", *Form->AdminRoom()));
}

TEST_F(RoomkeeperWindowTest, ClearLogEmptiesTheMainLogOnly)
{
    Form->LogMessage("one");
    Form->LogMessage("two");
    Form->ChatRoomName->setText("kept");
    QTest::mouseClick(Form->ClearLog, Qt::LeftButton);
    EXPECT_TRUE(Form->Log->toPlainText().isEmpty());
    EXPECT_EQ(Form->ChatRoomName->text(), "kept");
}

TEST_F(RoomkeeperWindowTest, AdminRoomSpeechReachesTheMainLogAsAStampedLine)
{
    std::thread speaker([&] { Form->AdminRoom()->Speak("john", "note"); });
    // Speak returns without waiting, and the line shows up in the main log only after events are
    // pumped.
    speaker.join();  // never waited for the main thread
    ASSERT_TRUE(PumpUntil([&] { return !Form->Log->toPlainText().isEmpty(); }));
    EXPECT_TRUE(Form->Log->toPlainText().endsWith(" - john:note"));
}

TEST_F(RoomkeeperWindowTest, TerminateAndTheCloseBoxBothEndTheRoom)
{
    for (const bool useButton : {true, false}) {
        SCOPED_TRACE(useButton ? "Terminate button" : "close box");
        CreateRoom("public");
        TChatRoomForm* room = RoomWindow("public");
        ASSERT_NE(room, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return !Lines(room->Log).isEmpty(); }));
        QTest::mouseClick(room->Clear, Qt::LeftButton);
        EXPECT_TRUE(room->Log->toPlainText().isEmpty());

        if (useButton)
            QTest::mouseClick(room->Terminate, Qt::LeftButton);
        else
            room->close();
        // The window still exists, so `room` stays usable for the log checks below.
        EXPECT_FALSE(room->isVisible()) << "hidden, not destroyed";
        ASSERT_TRUE(PumpUntil([&] { return room->Log->toPlainText().contains("Chat room terminated"); }));
        EXPECT_TRUE(Lines(room->Log).last().endsWith(" - admin:Chat room terminated"));
        // The room is gone: the name can be used again.
        TChatRoom probe;
        // Creating "public" again succeeds only if the room was removed. The probe is removed
        // again so the next pass can create the room through the form.
        EXPECT_TRUE(Registry.CreateRoom("public", probe));
        Registry.RemoveRoom("public");
    }
}

TEST_F(RoomkeeperWindowTest, RemoteTrafficIsLoggedInDeliveryOrder)
{
    TChatServerOptions options;
    options.TcpPort = 0;
    options.HttpPort = 0;
    options.BindAddress = "127.0.0.1";
    TServerContainer2 container(options);
    CreateRoom("public");
    TChatRoomForm* room = RoomWindow("public");
    ASSERT_NE(room, nullptr);

    // Two connections: one blocks in LoginChatRoom for john's stay, the other sends messages and
    // logs out.
    TSQLConnection stayConnection, sendConnection;
    for (TSQLConnection* c : {&stayConnection, &sendConnection}) {
        c->Params = {"HostName=127.0.0.1", "Port=" + std::to_string(container.DSTCPServerTransport1.BoundPort())};
        c->Open();
    }
    auto stay = std::async(std::launch::async, [&] {
        TChatServerMethodsClient proxy(stayConnection.RemoteConnection());
        proxy.LoginChatRoom("public", "john", std::make_unique<TSilentCallback>());
    });
    TChatServerMethodsClient proxy(sendConnection.RemoteConnection());
    ASSERT_TRUE(PumpUntil([&] { return room->Log->toPlainText().contains("Welcome john"); }));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(proxy.SendMessage("public", "john", "line " + std::to_string(i)));
    ASSERT_TRUE(proxy.Logout("public", "john"));
    // Returns once the logout has ended the blocked login, and rethrows if the login failed.
    stay.get();
    ASSERT_TRUE(PumpUntil([&] { return room->Log->toPlainText().contains("Bye john"); }));

    const QStringList lines = Lines(room->Log);
    QStringList tails;
    for (const QString& line : lines)
        tails << line.mid(line.indexOf(" - ") + 3);
    EXPECT_EQ(tails, (QStringList{"admin:Welcome admin", "admin:Welcome john", "john:line 0", "john:line 1",
                                  "john:line 2", "john:line 3", "john:line 4", "admin:Bye john"}));
    room->close();
}
