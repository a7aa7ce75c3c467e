// veilecho end to end: its window, its filtered wire, its echo.

#include "WindowTesting.h"

#include "filterdemo/FilterProgram.h"
#include "filterdemo/server/ServerMain.h"
#include "filterdemo/server/ServerModule.h"
#include "platform/remote/SQLConnection.h"

#include <QListWidget>
#include <boost/asio.hpp>
#include <gtest/gtest.h>
#include <zlib.h>

#include <future>

using namespace filterdemo;
using namespace platform;

namespace {

class VeilechoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 takes a free loopback port, and the key is fixed so that the wire test below can
        // compute the scrambling itself.
        TEchoServerOptions options;
        options.Port = 0;
        options.BindAddress = "127.0.0.1";
        options.Key = "417";
        Form = std::make_unique<TMainForm>(options);
    }

    int Port() const { return Form->DSTCPServerTransport1.BoundPort(); }

    // Open raises ERemoteError when the server's login check rejects the credentials; the user
    // name is the server's default one.
    std::unique_ptr<TSQLConnection> Connect(const std::string& password = "veil-demo")
    {
        auto connection = std::make_unique<TSQLConnection>();
        connection->Params = {"HostName=127.0.0.1", "port=" + std::to_string(Port()), "User_Name=probe",
                              "Password=" + password};
        connection->Open();
        return connection;
    }

    static std::string Echo(TSQLConnection& connection, const std::string& text)
    {
        TSqlServerMethod method;
        method.SQLConnection = &connection;
        method.SetServerMethodName("TDSServerModule1.Echo");
        // The second parameter is the result slot, and its value is read back after the call.
        method.Params = {{"Msg", TFieldType::ftWideString, TParamType::ptInput, 2000, 0, text},
                         {"ReturnParameter", TFieldType::ftWideString, TParamType::ptResult, 2000, 2000, ""}};
        method.ExecuteMethod();
        return method.Params[1].AsString;
    }

    TFilterUnits Units{TSettings::FromFile("/nonexistent")};
    std::unique_ptr<TMainForm> Form;
};

}  // namespace

TEST_F(VeilechoTest, TheWindowListsBothFiltersInOrder)
{
    EXPECT_EQ(Form->windowTitle(), "Remote Server with Filters");
    ASSERT_EQ(Form->ListBox1->count(), 2);
    EXPECT_EQ(Form->ListBox1->item(0)->text(), "ZLibCompression");
    EXPECT_EQ(Form->ListBox1->item(1)->text(), "EncryptionFilter");
}

TEST_F(VeilechoTest, EchoesEveryTextUnchanged)
{
    auto connection = Connect();
    // Covers the empty text, multibyte UTF-8 and 100000 bytes, far above the small buffers of the
    // compression tests.
    for (const std::string& text : std::vector<std::string>{"", "hello", "Grüße, 世界 ✓", std::string(100000, 'x')})
        EXPECT_EQ(Echo(*connection, text), text);
}

TEST_F(VeilechoTest, TwoClientsAtOnceEachHaveTheirOwnModule)
{
    auto first = Connect();
    auto second = Connect();
    // Both calls run at once on separate threads, each on its own connection.
    auto a = std::async(std::launch::async, [&] { return Echo(*first, "first"); });
    auto b = std::async(std::launch::async, [&] { return Echo(*second, "second"); });
    EXPECT_EQ(a.get(), "first");
    EXPECT_EQ(b.get(), "second");
    // Read while both connections are still open, so both of their modules are still alive.
    EXPECT_EQ(TDSServerModule1::LiveInstances(), 2);
    first.reset();
    second.reset();
}

TEST_F(VeilechoTest, AWrongPasswordFailsTheSetUpClearly)
{
    try {
        Connect("guess");
        FAIL() << "connected";
    } catch (const ERemoteError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("user name or password"), std::string::npos) << message;
        // The server builds its rejection message without the password, and this checks that.
        EXPECT_EQ(message.find("guess"), std::string::npos) << "the password is never shown";
    }
}

// Reads the wire with plain sockets and plain zlib: the server's answer is
// compressed, then scrambled; undoing that by hand must give JSON.
TEST_F(VeilechoTest, TheWireIsScrambledZlibThatDecodesIndependently)
{
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(Port())});
    const auto readFrame = [&] {
        std::uint8_t header[4];
        asio::read(socket, asio::buffer(header));
        // A four-byte big-endian length. The first byte is widened to size_t before the shift, so
        // a set top bit cannot overflow an int. For example, the header 00 00 01 02 gives 258.
        TBytes payload((std::size_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3]);
        asio::read(socket, asio::buffer(payload));
        return payload;
    };
    const auto writeFrame = [&](TBytes payload) {
        const auto n = static_cast<std::uint32_t>(payload.size());
        TBytes frame = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                        static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        frame.insert(frame.end(), payload.begin(), payload.end());
        asio::write(socket, asio::buffer(frame));
    };
    // Only the low eight bits act, as in the filter: 417 & 0xFF = 161.
    const std::uint8_t key = 417 & 0xFF;
    const auto scramble = [&](TBytes data) {
        for (auto& byte : data)
            byte = static_cast<std::uint8_t>(255 - ((key + byte) % 256));
        return data;
    };
    const auto send = [&](const std::string& json) {
        // The client's chain: scramble, then compress.
        TBytes scrambled = scramble(TBytes(json.begin(), json.end()));
        uLongf size = compressBound(static_cast<uLong>(scrambled.size()));
        TBytes packed(size);
        // Level 1 is enough: any valid zlib stream serves, because the server reads the zlib
        // format and not the output of one particular encoder.
        ASSERT_EQ(compress2(packed.data(), &size, scrambled.data(), static_cast<uLong>(scrambled.size()), 1), Z_OK);
        packed.resize(size);
        writeFrame(packed);
    };
    const auto receive = [&] {
        TBytes raw = readFrame();
        TBytes unscrambled = scramble(raw);  // the mapping is its own inverse
        // 64 KiB is ample for the short replies here; a longer reply would make uncompress fail.
        TBytes plain(1 << 16);
        uLongf size = static_cast<uLongf>(plain.size());
        EXPECT_EQ(uncompress(plain.data(), &size, unscrambled.data(), static_cast<uLong>(unscrambled.size())), Z_OK);
        return std::string(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(size));
    };

    // The first frame is read raw: before any filtering starts, it names each filter in chain
    // order with its parameters.
    const TBytes description = readFrame();
    EXPECT_EQ(std::string(description.begin(), description.end()),
              R"({"ZLibCompression":{"FilterUnit":"CompressionFilter"},"EncryptionFilter":{"Key":"417"}})");
    // Requests are zlib on the outside and scrambled inside, the reverse of replies, so the server
    // runs its chain in list order both ways.
    send(R"({"type":"connect","params":{"User_Name":"probe","Password":"veil-demo"}})");
    EXPECT_EQ(receive(), R"({"type":"ready"})");
    send(R"({"type":"call","id":1,"method":"TDSServerModule1.Echo","args":["on the wire"]})");
    EXPECT_EQ(receive(), R"({"type":"result","id":1,"result":"on the wire"})");
}

TEST_F(VeilechoTest, ABombBufferFailsOnlyItsConnection)
{
    // The bound is static, so lowering it to 1 MiB affects both ends in this process until it is
    // put back.
    const std::size_t bound = TCompressionFilter::MaxInflatedBytes();
    TCompressionFilter::SetMaxInflatedBytes(1 << 20);
    auto connection = Connect();
    // 4 MiB of one letter compresses small but inflates past the bound, so the call fails.
    EXPECT_THROW(Echo(*connection, std::string(4 << 20, 'a')), std::exception);
    TCompressionFilter::SetMaxInflatedBytes(bound);
    // A new connection made after the bound is restored shows that the server kept serving.
    auto fresh = Connect();
    EXPECT_EQ(Echo(*fresh, "still serving"), "still serving");
}
