/*
 * Checks the text that TValue produces for each kind of value, built through its typed factory
 * functions from types looked up in a fresh context. Each case pairs a factory call with the exact
 * expected text. Separate tests cover a kind that has no text form of its own and typed reads of a
 * value of another kind.
 */
#include "TestTypes.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>

using namespace platform::rtti;
using namespace rtti_test;

namespace {

// Formats an address as at least 16 upper-case hex digits, zero-padded, the form TValue uses for
// pointers.
std::string Hex(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%016" PRIXPTR, reinterpret_cast<std::uintptr_t>(p));
    return text;
}

TEST(ValueText, EveryKindReadsAsItsTableSays)
{
    TRttiUnitsScope units(TestUnits());
    TRttiContext context;
    const auto type = [&](const char* name) {
        for (TRttiType* t : context.GetTypes())
            if (t->Name() == name)
                return static_cast<const TRttiType*>(t);
        throw std::runtime_error(name);
    };
    TStringList list;
    int code = 0;
    struct Case {
        const char* What;
        std::function<TValue()> Make;
        std::string Text;
    };
    const std::vector<Case> cases = {
        {"empty", [] { return TValue(); }, "(empty)"},
        {"nil object", [&] { return TValue::FromObject(type("TDog"), nullptr); }, "(empty)"},
        {"nil class", [&] { return TValue::FromClass(type("TClass"), nullptr); }, "(empty)"},
        {"integer", [&] { return TValue::FromOrdinal(type("Integer"), -42); }, "-42"},
        {"cardinal", [&] { return TValue::FromUnsigned(type("Cardinal"), 4294967295u); }, "4294967295"},
        {"int64", [&] { return TValue::FromOrdinal(type("Int64"), INT64_MIN); }, "-9223372036854775808"},
        {"uint64 shown unsigned", [&] { return TValue::FromUnsigned(type("UInt64"), UINT64_MAX); }, "18446744073709551615"},
        {"ansi char", [&] { return TValue::FromOrdinal(type("AnsiChar"), 'A'); }, "A"},
        {"ansi char above ASCII", [&] { return TValue::FromUnsigned(type("AnsiChar"), 0xE9); }, "\xC3\xA9"},
        {"wide char", [&] { return TValue::FromUnsigned(type("Char"), 0x20AC); }, "\xE2\x82\xAC"},
        {"boolean", [&] { return TValue::FromOrdinal(type("Boolean"), 1); }, "True"},
        {"enumeration", [&] { return TValue::FromOrdinal(type("TColour"), clBlue); }, "clBlue"},
        {"double", [&] { return TValue::FromFloat(type("Double"), 2.5); }, "2.5"},
        {"comp as an integer", [&] { return TValue::FromFloat(type("Comp"), 12345); }, "12345"},
        {"currency", [&] { return TValue::FromFloat(type("Currency"), 19.9); }, "19.9"},
        {"set in ordinal order", [&] { return TValue::FromSet(type("TColours"), TColours{clBlue, clRed}.Bits()); }, "[clRed,clBlue]"},
        {"empty set", [&] { return TValue::FromSet(type("TColours"), 0); }, "[]"},
        {"object", [&] { return TValue::FromObject(type("TStringList"), &list); }, "(TStringList @ " + Hex(&list) + ")"},
        {"method pointer", [&] { return TValue::FromMethod(nullptr, &code, &list); },
         "(method code=" + Hex(&code) + ", data=" + Hex(&list) + ")"},
        {"variant", [&] { return TValue::FromAddress(type("Variant"), &code); }, "(variant)"},
        {"record", [&] { return TValue::FromAddress(type("TTestPoint"), &code); }, "(record)"},
        {"dynamic array", [&] { return TValue::FromAddress(type("TArray<TRttiField>"), &code); }, "(dynamic array)"},
        {"class reference", [&] { return TValue::FromClass(type("TClass"), ClassOf<TStringList>()); },
         "(class 'TStringList' @ " + Hex(ClassOf<TStringList>()) + ")"},
        {"pointer", [&] { return TValue::FromPointer(type("Pointer"), &code); }, "(pointer @ " + Hex(&code) + ")"},
        {"string", [&] { return TValue::FromString(type("string"), "h\xC3\xA9llo"); }, "h\xC3\xA9llo"},
        {"ansi string", [&] { return TValue::FromString(type("AnsiString"), "plain"); }, "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(c.Make().ToString(), c.Text);
    }
    // Addresses are written in full for a 64-bit pointer, not cut to eight digits.
    EXPECT_EQ(Hex(&list).size(), 2 * sizeof(void*));
}

TEST(ValueText, KindsWithoutATextOfTheirOwnReadUnknown)
{
    // The only unit registers a single tkProcedure type, so it is the first entry of GetTypes.
    TRttiUnitsScope units({{"Odd", [](TRttiRegistrar& r) { r.Plain("TCallback", {}, tkProcedure, 8, nullptr); }}});
    TRttiContext context;
    int anything = 0;
    EXPECT_EQ(TValue::FromAddress(context.GetTypes()[0], &anything).ToString(), "(unknown)");
}

TEST(ValueText, TypedAccessOfAnotherKindRaises)
{
    // A value with a null type still keeps its string.
    const TValue text = TValue::FromString(nullptr, "x");
    EXPECT_EQ(text.AsString(), "x");
    EXPECT_THROW(text.AsOrdinal(), EInvalidCast);
    EXPECT_THROW(TValue().AsFloat(), EInvalidCast);
    // AsObject on an empty value gives null, while AsFloat raises.
    EXPECT_EQ(TValue().AsObject(), nullptr);
}

}  // namespace
