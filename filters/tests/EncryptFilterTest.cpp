/*
 * Tests the scrambler on every key and byte value, and StrToInt against a table of accepted and
 * refused texts. It also tests the EncryptionFilter's case-sensitive Key parameter, its use of the
 * key's low eight bits, its trace lines and the lifetime of its registration. Debug output is
 * captured through a sink that each capture installs and then removes.
 */
#include "filters/DSFEncryptClasses.h"

#include "platform/runtime/DebugOutput.h"

#include <gtest/gtest.h>

using namespace filters;
using platform::TBytes;

namespace {

// Captures the debug channel for the length of a test.
struct TTraceCapture {
    TTraceCapture() { platform::SetDebugSink([this](const std::string& line) { Lines.push_back(line); }); }
    // Removing the sink keeps later writes from reaching Lines after the capture is gone.
    ~TTraceCapture() { platform::SetDebugSink(nullptr); }
    std::vector<std::string> Lines;
};

TBytes Bytes(const std::string& text) { return TBytes(text.begin(), text.end()); }

}  // namespace

TEST(ScramblerTest, EveryKeyAndByteFollowTheFormulaAndUndoThemselves)
{
    TBytes all(256);
    for (int b = 0; b < 256; ++b)
        all[b] = static_cast<std::uint8_t>(b);
    TMyEncrypt encrypt;
    for (int key = 0; key < 256; ++key) {
        TBytes data = all;
        TBytes& result = encrypt.Scramble(data, static_cast<std::uint8_t>(key));
        // Scramble returns the very buffer it was given, not a copy.
        ASSERT_EQ(&result, &data) << "in place, the same buffer";
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(data[b], 255 - ((key + b) % 256)) << "key " << key << " byte " << b;
        TBytes same = all;
        encrypt.Unscramble(same, static_cast<std::uint8_t>(key));
        ASSERT_EQ(same, data) << "Unscramble computes the same";
        encrypt.Scramble(data, static_cast<std::uint8_t>(key));
        ASSERT_EQ(data, all) << "its own inverse, key " << key;
    }
    TBytes empty;
    EXPECT_TRUE(encrypt.Scramble(empty, 9).empty());
}

TEST(StrToIntTest, AcceptsBlanksOneSignDigitsAndHexOnly)
{
    struct Case {
        const char* text;
        bool valid;
        std::int32_t value;
    };
    const Case cases[] = {
        {"5", true, 5},           {"  42", true, 42},       {"+7", true, 7},           {"-1", true, -1},
        {"$FF", true, 255},       {"0x1f", true, 31},       {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},             {"2147483648", false, 0},  {"abc", false, 0},
        {"", false, 0},           {"12 ", false, 0},        {"--1", false, 0},         {"1.5", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.valid) {
            EXPECT_EQ(StrToInt(c.text), c.value);
        } else {
            try {
                StrToInt(c.text);
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& error) {
                // Each refusal carries the quoted text in the same message.
                EXPECT_EQ(error.what(), "'" + std::string(c.text) + "' is not a valid integer value");
            }
        }
    }
}

TEST(EncryptionFilterTest, ParametersAndTheCaseSensitiveKey)
{
    TTransportEncryptFilter filter;
    EXPECT_EQ(filter.Id(), "EncryptionFilter");
    EXPECT_EQ(filter.Parameters(), std::vector<std::string>{"Key"});
    EXPECT_EQ(filter.UserParameters(), std::vector<std::string>{"Key"});
    EXPECT_EQ(filter.GetParameterValue("Key"), TTransportEncryptFilter::DefaultKey());
    EXPECT_EQ(TTransportEncryptFilter::DefaultKey().size(), 1u);
    EXPECT_EQ(filter.GetParameterValue("Other"), "");

    // Names are case-sensitive: this stores a separate entry and leaves Key at the default.
    EXPECT_TRUE(filter.SetParameterValue("key", "99"));  // another name entirely
    EXPECT_EQ(filter.GetParameterValue("Key"), TTransportEncryptFilter::DefaultKey());
    // An empty stored key also reads as the default.
    EXPECT_TRUE(filter.SetParameterValue("Key", ""));
    EXPECT_EQ(filter.GetParameterValue("Key"), TTransportEncryptFilter::DefaultKey());
    EXPECT_TRUE(filter.SetParameterValue("Key", "123"));
    EXPECT_EQ(filter.GetParameterValue("Key"), "123");
}

TEST(EncryptionFilterTest, KeysActThroughTheirLowEightBits)
{
    const TBytes original = Bytes("same bytes");
    const auto through = [&](const char* key) {
        TTransportEncryptFilter filter;
        filter.SetParameterValue("Key", key);
        return filter.ProcessInput(original);
    };
    // 263 is 256 + 7, so both keys reduce to the byte 7.
    EXPECT_EQ(through("7"), through("263")) << "keys 256 apart";
    // -1 has all bits set, so its low byte is 255.
    EXPECT_EQ(through("-1"), through("255")) << "two's complement";
    EXPECT_NE(through("7"), through("8"));
}

TEST(EncryptionFilterTest, TracesEachBufferAndFailsAfterTheTraceOnABadKey)
{
    TTraceCapture trace;
    TTransportEncryptFilter sender, receiver;
    sender.SetParameterValue("Key", "417");
    receiver.SetParameterValue("Key", "417");
    const TBytes original = Bytes("hello");
    EXPECT_EQ(receiver.ProcessOutput(sender.ProcessInput(original)), original);
    EXPECT_EQ(trace.Lines, (std::vector<std::string>{"Encrypted - 5", "Decrypted - 5"}));

    TTransportEncryptFilter other;
    other.SetParameterValue("Key", "418");
    // The low bytes of 417 and 418 are 161 and 162, so the round trip changes the text.
    EXPECT_NE(other.ProcessOutput(sender.ProcessInput(original)), original) << "different keys alter";

    TTransportEncryptFilter broken;
    broken.SetParameterValue("Key", "abc");
    trace.Lines.clear();
    // The trace line is written before the key is parsed, so "Encrypted - 0" is recorded even
    // though the call throws.
    EXPECT_THROW(broken.ProcessInput(TBytes{}), std::invalid_argument);
    try {
        broken.ProcessOutput(original);
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "'abc' is not a valid integer value");
    }
    // Both failing calls left their trace lines, with their own buffer sizes of 0 and 5.
    EXPECT_EQ(trace.Lines, (std::vector<std::string>{"Encrypted - 0", "Decrypted - 5"}));
}

TEST(EncryptionFilterTest, RegistrationLastsForItsScope)
{
    {
        TEncryptionFilterRegistration registration;
        auto filter = platform::TTransportFilterFactory::CreateFilter("EncryptionFilter");
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->Id(), "EncryptionFilter");
    }
    // Once the registration is destroyed, the factory no longer knows the id and returns null.
    EXPECT_EQ(platform::TTransportFilterFactory::CreateFilter("EncryptionFilter"), nullptr);
}
