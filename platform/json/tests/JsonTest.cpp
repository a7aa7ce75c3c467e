/*
 * Unit tests for the JSON value types and parser: the insertion order of object pairs, index
 * errors, lending of unowned pairs, deep cloning, the 32-bit range of AsInt, parse and write round
 * trips, string escaping checked against Boost.JSON, unescaping of keys, repeated keys and the
 * parser's limits. Each test builds values through the public API, then compares the written text,
 * a value or the type of the thrown exception.
 */
#include "platform/json/Json.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

using namespace platform;

TEST(JsonTest, ObjectsKeepPairsInInsertionOrder)
{
    TJSONObject object;
    // AddPair returns the object, so calls chain; the keys are out of alphabetical order, so an
    // object that sorted its keys would fail the checks below.
    object.AddPair("z", "last letter").AddPair("a", std::make_unique<TJSONNumber>(1)).AddPair("m", MakeJSONBool(false));
    ASSERT_EQ(object.Count(), 3u);
    EXPECT_EQ(object.Get(0).Key(), "z");
    EXPECT_EQ(object.Get(2).Key(), "m");
    EXPECT_TRUE(object.Get(2).JsonValue()->IsFalse());
    EXPECT_EQ(object.ToString(), R"({"z":"last letter","a":1,"m":false})");
}

TEST(JsonTest, GetPastTheEndRaisesAClearError)
{
    TJSONObject object;
    object.AddPair("status", MakeJSONBool(true));
    // With one pair, index 1 is already past the end; an empty array raises for index 0.
    EXPECT_THROW(object.Get(1), EJSONError);
    TJSONArray array;
    EXPECT_THROW(array.Get(0), EJSONError);
}

TEST(JsonTest, LentPairOutlivesEveryObjectThatHeldIt)
{
    TJSONPair shared("sender");
    // SetOwned(false) marks the pair as lent: AddPair(pair) stores this very object rather than a
    // copy, as the address check below shows.
    shared.SetOwned(false);
    for (const char* who : {"alice", "bob"}) {
        auto object = std::make_unique<TJSONObject>();
        // The same pair gets a new value in each round, and the next object sees it through the
        // pair itself.
        shared.SetJsonValue(std::make_unique<TJSONString>(who));
        object->AddPair(shared);
        EXPECT_EQ(&object->Get(0), &shared);
        EXPECT_EQ(object->ToString(), std::string(R"({"sender":")") + who + "\"}");
    }  // each object is freed here; the sanitizers see any free of the pair
    // The pair outlives both objects and keeps the value set in the last round.
    EXPECT_EQ(shared.JsonValue()->Value(), "bob");
}

TEST(JsonTest, LendingAnOwnedPairIsRefused)
{
    TJSONPair owned("key");
    TJSONObject object;
    // Only an unowned pair may be lent; an owned one is refused with std::logic_error and the
    // object stays empty.
    EXPECT_THROW(object.AddPair(owned), std::logic_error);
    EXPECT_EQ(object.Count(), 0u);
}

TEST(JsonTest, CloneIsDeepAndOwnsLentPairs)
{
    TJSONPair lent("content", std::make_unique<TJSONString>("before"));
    lent.SetOwned(false);
    auto original = std::make_unique<TJSONObject>();
    auto inner = std::make_unique<TJSONArray>();
    inner->Add(std::make_unique<TJSONNumber>(7)).Add(std::make_unique<TJSONNull>());
    original->AddPair(lent).AddPair("list", std::move(inner));

    // The copy is taken before the lent pair changes and the original is freed, so it must hold
    // its own copies of both the lent pair and the nested array.
    std::unique_ptr<TJSONValue> copy = original->Clone();
    lent.SetJsonValue(std::make_unique<TJSONString>("after"));
    original.reset();

    EXPECT_EQ(copy->ToString(), R"({"content":"before","list":[7,null]})");
}

TEST(JsonTest, AsIntAcceptsExactlyThe32BitRange)
{
    // Each case gives the parsed text, whether AsInt accepts it, and the expected result;
    // -2147483647 - 1 spells the lowest 32-bit value without an int literal that overflows.
    struct Case {
        const char* text;
        bool fits;
        std::int32_t value;
    };
    const Case cases[] = {
        {"42", true, 42},
        {"-1", true, -1},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"18446744073709551615", false, 0},
        {"3.0", true, 3},
        {"1.5", false, 0},
        {"1e300", false, 0},
    };
    // A zero fraction as in 3.0 is accepted, while 1.5, 1e300 and anything outside
    // -2147483648..2147483647 raise EJSONError.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto value = ParseJSONValue(c.text);
        auto* number = dynamic_cast<TJSONNumber*>(value.get());
        ASSERT_NE(number, nullptr);
        if (c.fits)
            EXPECT_EQ(number->AsInt(), c.value);
        else
            EXPECT_THROW(number->AsInt(), EJSONError);
    }
}

TEST(JsonTest, ParseAndWriteRoundTrip)
{
    // Each text must come back byte for byte, so each is written the way ToString writes: no
    // whitespace, the needed escapes and UTF-8 left unescaped.
    const char* texts[] = {
        R"({"timestamp":"12/15/26 20:23:55","sender":"admin","content":"Welcome bob"})",
        R"({"status":true})",
        R"([1,-2,3.25,"x",null,true,false,{},[]])",
        R"({"quote":"a \"b\" \\ c\nd","unicode":"Grüße, 世界"})",
        R"("plain")",
    };
    for (const char* text : texts)
        EXPECT_EQ(ParseJSONValue(text)->ToString(), text);
}

// Strings are scanned for what must be escaped several bytes at a time:
// a special character is caught at every position of short and long texts,
// and bytes that need no escaping (UTF-8 included) pass as they are.
TEST(JsonTest, StringsAreEscapedWhereverTheSpecialCharacterStands)
{
    // Boost.JSON's serialisation of the same bytes as a JSON string gives the expected output.
    const auto reference = [](const std::string& text) {
        return boost::json::serialize(boost::json::string_view(text.data(), text.size()));
    };
    // Each of the five characters is placed at every offset of every length from 1 to 40: 820
    // positions per character, 4100 texts in all.
    for (std::size_t length = 1; length <= 40; ++length) {
        for (const char special : {'"', '\\', '\n', '\x01', '\x1f'}) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string text(length, 'a');
                text[at] = special;
                std::string written;
                WriteJSONString(written, text);
                ASSERT_EQ(written, reference(text)) << "length " << length << ", at " << at;
            }
        }
        // The plain text cycles through three byte values by i % 3, none of which may be escaped;
        // WriteJSONString appends to what the string already holds, so the leading [ must stay.
        std::string plain;
        for (std::size_t i = 0; i < length; ++i)
            plain += static_cast<char>(i % 3 == 0 ? 0x20 : i % 3 == 1 ? 0x7f : 0xc3);
        std::string written = "[";
        WriteJSONString(written, plain);
        EXPECT_EQ(written, "[\"" + plain + "\"") << "length " << length;
    }
}

// Keys with escapes are unescaped by the parser into scratch space of its
// own; they must be copied, unlike plain keys, which are read in place.
TEST(JsonTest, ParseKeepsEscapedAndPlainKeys)
{
    const std::string text = R"({"a\"b":1,"plain":2,"\u00e9t\u00e9":{"x\ny":[3]}})";
    const auto value = ParseJSONValue(text);
    const auto* object = JSONCast<TJSONObject>(value.get());
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->Count(), 3u);
    EXPECT_EQ(object->Get(0).Key(), "a\"b");
    EXPECT_EQ(object->Get(1).Key(), "plain");
    EXPECT_EQ(object->Get(2).Key(), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(value->ToString(), R"({"a\"b":1,"plain":2,"été":{"x\ny":[3]}})");

    // Nested deeper than the parser's first few levels, so that its levels
    // move while each one's copied key waits for its value.
    std::string deep, expected;
    for (int level = 0; level < 12; ++level) {
        deep += "{\"k\\u0041" + std::to_string(level) + "\":";
        expected += "{\"kA" + std::to_string(level) + "\":";
    }
    // The innermost value 0, then twelve closing braces.
    deep += "0" + std::string(12, '}');
    expected += "0" + std::string(12, '}');
    EXPECT_EQ(ParseJSONValue(deep)->ToString(), expected);
}

// A key given twice keeps its first place and takes its last value, in a
// small object and in one big enough to be searched through an index while
// its pairs move as it grows.
TEST(JsonTest, ParseKeepsTheFirstPlaceAndTheLastValueOfARepeatedKey)
{
    // The big object has keys k0 to k39, then repeats k5 and k30 with strings; the expected text
    // keeps forty places with the new values at positions 5 and 30.
    std::string big = "{", expected = "{";
    for (int i = 0; i < 40; ++i) {
        const std::string key = "\"k" + std::to_string(i) + "\":";
        big += key + std::to_string(i) + ",";
        // i < 39 picks between a comma and the closing brace, so the expected text ends after k39.
        expected += key + (i == 5 ? "\"x\"" : i == 30 ? "\"y\"" : std::to_string(i)) + (i < 39 ? "," : "}");
    }
    big += R"("k5":"x","k30":"y"})";
    const struct {
        std::string Text, Expected;
    } cases[] = {
        {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
        {R"({"a":{"b":1,"b":2},"a":[true]})", R"({"a":[true]})"},
        {big, expected},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseJSONValue(c.Text)->ToString(), c.Expected) << c.Text;
}

TEST(JsonTest, ValueGivesPlainTextOfScalars)
{
    // Value gives a string's text without its quotes, and the written text of other scalars.
    EXPECT_EQ(ParseJSONValue(R"("busy")")->Value(), "busy");
    EXPECT_EQ(ParseJSONValue("12")->Value(), "12");
    EXPECT_EQ(ParseJSONValue("true")->Value(), "true");
    EXPECT_EQ(ParseJSONValue("null")->Value(), "null");
}

TEST(JsonTest, ParseRefusesMalformedOversizedAndTooDeepText)
{
    // 100 nested arrays exceed the default depth limit and 10 do not, so the limit lies between
    // them.
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    const std::string shallow = std::string(10, '[') + std::string(10, ']');
    // MaxBytes = 8 rejects the 11 bytes of the quoted text below.
    TJSONLimits small;
    small.MaxBytes = 8;

    // A truncated object, text after the value and empty input are all refused.
    EXPECT_THROW(ParseJSONValue("{\"a\":"), EJSONError);
    EXPECT_THROW(ParseJSONValue("{} trailing"), EJSONError);
    EXPECT_THROW(ParseJSONValue(""), EJSONError);
    EXPECT_THROW(ParseJSONValue(deep), EJSONError);
    EXPECT_NO_THROW(ParseJSONValue(shallow));
    EXPECT_THROW(ParseJSONValue(R"("123456789")", small), EJSONError);
}
