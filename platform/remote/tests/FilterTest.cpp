/*
 * Tests the transport filter registry and chains, the wire frame decoder and message decoding. The
 * FilterTest fixture registers two small filters for the life of each test: one adds a keyed
 * offset to each byte and the other reverses the buffer. They are used to check factory lookup,
 * the JSON description, the mirrored client chain and a real call through a filtered server
 * transport. The decoder tests feed a stream of length-prefixed frames in pieces of several sizes.
 * The message tests decode JSON texts through an empty filter chain with default limits.
 */
#include "TestServer.h"

#include "platform/remote/Protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>

using namespace platform;
using namespace platform::testing;

namespace {

// Adds a keyed offset to every byte: order-sensitive enough to show a chain
// applied in the wrong order or with the wrong key.
class TShiftFilter : public TTransportFilter {
public:
    std::string Id() const override { return "Shift"; }
    std::string GetParameterValue(const std::string& name) const override
    {
        // Unset parameters read as an empty string, which Description reports as null.
        const auto found = FParams.find(name);
        return found == FParams.end() ? std::string() : found->second;
    }
    bool SetParameterValue(const std::string& name, const std::string& value) override
    {
        // Refusing the value refuse for By lets a test trigger FromDescription's rejection error.
        // Any other name and value is stored, including names the filter does not list.
        if (name == "By" && value == "refuse")
            return false;
        FParams[name] = value;
        return true;
    }
    // Input adds the offset and output subtracts it, so output undoes input when both use the same
    // key.
    TBytes ProcessInput(TBytes data) override { return Shift(std::move(data), +By()); }
    TBytes ProcessOutput(TBytes data) override { return Shift(std::move(data), -By()); }
    // Empty is listed but never set by the tests, which puts a null into the description.
    std::vector<std::string> Parameters() const override { return {"By", "Empty"}; }
    std::vector<std::string> UserParameters() const override { return {"By"}; }

private:
    // An unset By counts as 0, and a non-numeric value makes std::stoi throw.
    int By() const { return std::stoi(GetParameterValue("By").empty() ? "0" : GetParameterValue("By")); }
    static TBytes Shift(TBytes data, int by)
    {
        // The cast wraps modulo 256: 250 shifted by 7 becomes 1, and shifting 1 back by 7 gives
        // 250.
        for (auto& byte : data)
            byte = static_cast<std::uint8_t>(byte + by);
        return data;
    }
    std::map<std::string, std::string> FParams;
};

// Reverses the buffer: with Shift it makes the order of a chain visible.
class TReverseFilter : public TTransportFilter {
public:
    std::string Id() const override { return "Reverse"; }
    std::string GetParameterValue(const std::string&) const override { return {}; }
    bool SetParameterValue(const std::string&, const std::string&) override { return true; }
    // Reversal is its own inverse, so input and output are the same operation.
    TBytes ProcessInput(TBytes data) override { return {data.rbegin(), data.rend()}; }
    TBytes ProcessOutput(TBytes data) override { return {data.rbegin(), data.rend()}; }
    std::vector<std::string> Parameters() const override { return {}; }
    std::vector<std::string> UserParameters() const override { return {}; }
};

// The members register both classes on construction and unregister them on destruction, so each
// test of this fixture sees them and they do not outlive it.
class FilterTest : public ::testing::Test {
protected:
    TFilterRegistration Shift{"Shift", [] { return std::make_unique<TShiftFilter>(); }};
    TFilterRegistration Reverse{"Reverse", [] { return std::make_unique<TReverseFilter>(); }};
};

}  // namespace

TEST_F(FilterTest, FactoryCreatesByIdAndCollectionsReportUnknownIds)
{
    TTransportFilterCollection filters;
    EXPECT_EQ(filters.AddFilter("Shift"), 0);
    // The unknown id appends nothing, so Reverse takes index 1 rather than 2.
    EXPECT_EQ(filters.AddFilter("Nope"), -1);
    EXPECT_EQ(filters.AddFilter("Reverse"), 1);
    EXPECT_EQ(filters.GetFilter(1).Id(), "Reverse");
    EXPECT_EQ(TTransportFilterFactory::CreateFilter("Nope"), nullptr);
}

TEST_F(FilterTest, DescriptionListsFiltersInOrderWithEmptyValuesAsNull)
{
    TTransportFilterCollection filters;
    filters.AddFilter("Reverse");
    filters.AddFilter("Shift");
    filters.GetFilter(1).SetParameterValue("By", "3");
    // Reverse has no parameters and gives an empty object, and Shift's unset Empty parameter
    // appears as null.
    EXPECT_EQ(filters.Description()->ToString(), R"({"Reverse":{},"Shift":{"By":"3","Empty":null}})");
}

TEST_F(FilterTest, ClientChainMirrorsTheServersAndUndoesIt)
{
    TTransportFilterCollection server;
    server.AddFilter("Shift");
    server.GetFilter(0).SetParameterValue("By", "7");
    server.AddFilter("Reverse");

    const auto description = server.Description();
    // The client chain is Reverse and then Shift with By 7, which is the server's chain backwards.
    const auto client = TTransportFilterCollection::FromDescription(*description);
    ASSERT_EQ(client.Count(), 2);
    EXPECT_EQ(client.GetFilter(0).Id(), "Reverse");
    EXPECT_EQ(client.GetFilter(1).GetParameterValue("By"), "7");

    // What one side sends, the other side's chain restores, both ways.
    const TBytes original = {1, 2, 3, 250};
    // Server input shifts 1, 2, 3, 250 to 8, 9, 10, 1 and reverses that to 1, 10, 9, 8. Client
    // output reverses it back to 8, 9, 10, 1 and subtracts 7 to restore 1, 2, 3, 250. The other
    // direction works the same way with the roles swapped.
    EXPECT_EQ(client.ProcessOutput(server.ProcessInput(original)), original);
    EXPECT_EQ(server.ProcessOutput(client.ProcessInput(original)), original);
}

TEST_F(FilterTest, ClientRefusesDescriptionsItCannotFollow)
{
    // Shift is registered but Mystery is not. Because the description is read from its last entry,
    // Mystery is reached first and is the one reported.
    const auto unknown = ParseJSONValue(R"({"Shift":{},"Mystery":{"a":"1"}})");
    try {
        TTransportFilterCollection::FromDescription(dynamic_cast<TJSONObject&>(*unknown));
        FAIL();
    } catch (const ETransportFilterError& error) {
        EXPECT_STREQ(error.what(), "Communication filter Mystery is not registered. Filter class needs to be "
                                   "registered in order to communicate with the server.");
    }
    // The refused value reaches SetParameterValue unchanged and is quoted in the error text.
    const auto refused = ParseJSONValue(R"({"Shift":{"By":"refuse"}})");
    try {
        TTransportFilterCollection::FromDescription(dynamic_cast<TJSONObject&>(*refused));
        FAIL();
    } catch (const ETransportFilterError& error) {
        EXPECT_STREQ(error.what(), "Filter Shift rejected setup parameter By given value refuse. At this point the "
                                   "server communication is not possible due to this incompatibility.");
    }
}

TEST_F(FilterTest, CallsWorkThroughAFilteredTransport)
{
    static const TDSClassInfo info =
        TDSClassBuilder<TDSServerModule>("TNothing").Build();  // DSAdmin is enough here
    TTestServer server(info);
    // The server chain shifts by 42 and then reverses. The call can only succeed if the client's
    // chain undoes this, which the header says the client builds from the description sent at
    // set-up.
    server.Transport.Filters.AddFilter("Shift");
    server.Transport.Filters.GetFilter(0).SetParameterValue("By", "42");
    server.Transport.Filters.AddFilter("Reverse");
    server.Server.Start();

    auto connection = server.Connect();
    auto command = connection->RemoteConnection()->CreateCommand();
    command->Text = "DSAdmin.GetServerClasses";
    command->Prepare();
    command->ExecuteUpdate();
    // The class list holds the built-in DSAdmin and the registered TNothing class.
    EXPECT_EQ(command->Parameter(0).Value().GetWideString(), R"(["DSAdmin","TNothing"])");
}

TEST(FrameDecoderTest, SplitsAStreamFedInPiecesAndRefusesOversizedFrames)
{
    TBytes stream;
    // Each frame is a four-byte header from WriteHeader followed by its payload. The empty payload
    // checks that a zero-length frame still comes out as a frame.
    for (std::string payload : {"", "a", "hello"}) {
        std::uint8_t header[4];
        wire::WriteHeader(header, static_cast<std::uint32_t>(payload.size()));
        stream.insert(stream.end(), header, header + 4);
        stream.insert(stream.end(), payload.begin(), payload.end());
    }
    wire::TFrameDecoder decoder(16);
    std::vector<std::string> frames;
    for (std::uint8_t byte : stream) {  // one byte at a time: the worst split
        decoder.Feed(&byte, 1);
        // Next yields nothing until a whole frame has arrived, and it can yield several frames
        // after one feed, hence the inner loop.
        while (auto frame = decoder.Next())
            frames.emplace_back(frame->begin(), frame->end());
    }
    EXPECT_EQ(frames, (std::vector<std::string>{"", "a", "hello"}));

    // This header announces a payload longer than the decoder's limit of 16, so Next throws before
    // any payload arrives.
    const std::uint8_t huge[] = {0, 0, 1, 0};
    decoder.Feed(huge, 4);
    EXPECT_THROW(decoder.Next(), wire::EProtocolError);
}

// Reads land straight in the decoder's buffer, in pieces of any size: every
// frame comes out whole, the views of one read stay good together, and a
// frame begun is given room for all of itself.
TEST(FrameDecoderTest, ReadsIntoItsOwnBufferInPiecesOfAnySize)
{
    std::vector<std::string> payloads;
    TBytes stream;
    // 70,000 bytes is past what the decoder keeps once it is empty again.
    for (std::size_t size : {0, 1, 100, 5000, 70000, 3}) {
        std::string payload(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            payload[i] = static_cast<char>('a' + (i * 7 + size) % 26);
        std::uint8_t header[4];
        wire::WriteHeader(header, static_cast<std::uint32_t>(size));
        stream.insert(stream.end(), header, header + 4);
        stream.insert(stream.end(), payload.begin(), payload.end());
        payloads.push_back(std::move(payload));
    }
    // Pieces of 1 and 7 bytes split headers and payloads at odd places, while 4096 bytes and the
    // whole stream put several frames, or all of them, in one read.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, stream.size()}) {
        SCOPED_TRACE(piece);
        wire::TFrameDecoder decoder(1 << 20);
        std::vector<std::string> frames;
        for (std::size_t at = 0; at < stream.size();) {
            // The decoder hands out room for at least the requested bytes. The test fills that
            // room directly and then reports the count with Filled.
            const std::span<std::uint8_t> space = decoder.Space(piece);
            ASSERT_GE(space.size(), piece);
            const std::size_t n = std::min(piece, stream.size() - at);
            std::memcpy(space.data(), stream.data() + at, n);
            decoder.Filled(n);
            at += n;
            std::vector<std::span<const std::uint8_t>> views;
            // All views of one read are collected before any is copied. This checks that taking a
            // later frame does not invalidate an earlier view.
            for (std::span<const std::uint8_t> view; decoder.Next(view);)
                views.push_back(view);
            for (const auto& view : views)
                frames.emplace_back(view.begin(), view.end());
        }
        EXPECT_EQ(frames, payloads);
    }

    wire::TFrameDecoder decoder(1 << 20);
    std::uint8_t header[4];
    wire::WriteHeader(header, 100000);
    decoder.Feed(header, 4);
    // After only the header of a 100000-byte frame has arrived, a request for 16 bytes still gets
    // room for the whole payload.
    EXPECT_GE(decoder.Space(16).size(), 100000u);
}

// Type, id and an invoke's callback are read while parsing and never reach
// the message's pairs; what the reader cannot take as a whole message is
// refused.
TEST(MessageDecodeTest, ReadsTypeAndIdAsPlainValuesAndRefusesBadOnes)
{
    const TTransportFilterCollection none;
    const wire::TLimits limits;
    // Decoding goes through an empty filter chain, so the text is read exactly as given.
    const auto decode = [&](const std::string& text) {
        return wire::Decode(TBytes(text.begin(), text.end()), none, limits);
    };

    const wire::TMessage call = decode(R"({"type":"call","id":7,"method":"M","args":[{"type":"nested","id":1}]})");
    EXPECT_EQ(call.Type, "call");
    EXPECT_EQ(call.Id, 7u);
    // Type and id are taken out of the body, while the nested type and id inside args stay as
    // plain data.
    EXPECT_EQ(call.Body.ToString(), R"({"method":"M","args":[{"type":"nested","id":1}]})");
    EXPECT_FALSE(call.Callback);

    // An invoke's callback is read the same way; one nested deeper, as in a
    // call's callback arguments, stays where it is.
    const wire::TMessage invoke =
        decode(R"({"callback":"cb1","arg":{"callback":"inner","n":1},"type":"invoke","id":9})");
    EXPECT_EQ(invoke.Callback, std::optional<std::string>("cb1"));
    EXPECT_EQ(invoke.Body.ToString(), R"({"arg":{"callback":"inner","n":1}})");
    // A callback whose value is not a string is not taken as the callback and stays in the body.
    EXPECT_EQ(decode(R"({"type":"invoke","id":9,"callback":7})").Body.ToString(), R"({"callback":7})");

    EXPECT_EQ(decode(R"({"id":3,"type":"ready"})").Type, "ready");
    EXPECT_EQ(decode(R"({"type":"a","type":"b","id":1,"id":2.0})").Type, "b");  // the last one counts
    // An integral floating id such as 2.0 is accepted as 2.
    EXPECT_EQ(decode(R"({"type":"a","id":1,"id":2.0})").Id, 2u);

    // These are all refused: a message with no type, a non-string type, a fractional id, the id
    // 18446744073709551615, and top-level values that are not objects.
    for (const char* bad : {R"({"id":1})", R"({"type":5})", R"({"type":"call","id":1.5})",
                            R"({"type":"call","id":18446744073709551615})", R"(["type","call"])", R"("call")"})
        EXPECT_ANY_THROW(decode(bad)) << bad;
}
