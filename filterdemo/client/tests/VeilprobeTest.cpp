// veilprobe's window against a real veilecho window on a loopback port.

#include "WindowTesting.h"

#include "filterdemo/FilterProgram.h"
#include "filterdemo/client/ClientMain.h"
#include "filterdemo/server/ServerMain.h"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace filterdemo;
using namespace platform;
using namespace platform::testing;

namespace {

class VeilprobeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port, and BoundPort then reports it, so the server
        // has to be built before the client options can name its port.
        TEchoServerOptions server;
        server.Port = 0;
        server.BindAddress = "127.0.0.1";
        Server = std::make_unique<TMainForm>(server);
        TEchoClientOptions client;
        client.Host = "127.0.0.1";
        client.Port = Server->DSTCPServerTransport1.BoundPort();
        Form = std::make_unique<TForm4>(client);
    }

    // Reads a settings file that does not exist, so the filter units start from no stored
    // settings; being declared first, they are built before both windows and destroyed after them.
    TFilterUnits Units{TSettings::FromFile("/nonexistent")};
    TMessageBoxes Boxes;
    std::unique_ptr<TMainForm> Server;
    std::unique_ptr<TForm4> Form;
};

}  // namespace

TEST_F(VeilprobeTest, SendTextShowsWhatCameBack)
{
    // An ordinary word, the empty text and text outside ASCII each go through one round trip.
    for (const QString& text : {QString("hello"), QString(), QString::fromUtf8("Grüße")}) {
        Form->Edit1->setText(text);
        QTest::mouseClick(Form->Button1, Qt::LeftButton);
        // Stops the test before back() would be called on an empty list.
        ASSERT_FALSE(Boxes.Shown.empty());
        EXPECT_EQ(Boxes.Shown.back().Text, "Received: " + FromQ(text));
        EXPECT_EQ(Form->Edit1->text(), text) << "the edit box keeps its text";
    }
    EXPECT_TRUE(Form->SQLConnection1.Connected()) << "the connection stays open";
}

TEST_F(VeilprobeTest, ErrorsWhileConnectingShowThePlatformsMessage)
{
    // Destroying the window stops its server, so the click below finds nothing listening and has
    // to report the platform's own error.
    Server.reset();  // nobody listens any more
    Form->Edit1->setText("lost");
    QTest::mouseClick(Form->Button1, Qt::LeftButton);
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(Boxes.Shown[0].Text.find("Received: "), std::string::npos);
}

TEST_F(VeilprobeTest, LocalScramblingAlternatesAndUsesTheDefaultKey)
{
    QTest::mouseClick(Form->Button1, Qt::LeftButton);  // connected: the server key is elsewhere
    Form->Edit1->setText("Hello");
    EXPECT_EQ(Form->Button2->text(), "Encrypt Text (Local)");
    QTest::mouseClick(Form->Button2, Qt::LeftButton);
    EXPECT_EQ(Form->Button2->text(), "Dencrypt Text (Local)");

    filters::TMyEncrypt encrypt;
    TBytes expected{'H', 'e', 'l', 'l', 'o'};
    // The default key is decimal text, parsed here as the filter parses it; with a key of 5, 'H'
    // (72) becomes 255 - 77 = 178.
    encrypt.Scramble(expected, static_cast<std::uint8_t>(std::stoi(filters::TTransportEncryptFilter::DefaultKey())));
    const QByteArray shown = ToAnsi(Form->Edit1->text());
    EXPECT_EQ(TBytes(shown.begin(), shown.end()), expected);

    QTest::mouseClick(Form->Button2, Qt::LeftButton);
    EXPECT_EQ(Form->Button2->text(), "Encrypt Text (Local)");
    EXPECT_EQ(Form->Edit1->text(), "Hello");
}

TEST(AnsiTextTest, EveryByteSurvivesTheRoundTrip)
{
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        all.append(static_cast<char>(b));
    EXPECT_EQ(ToAnsi(FromAnsi(all)), all);
}
