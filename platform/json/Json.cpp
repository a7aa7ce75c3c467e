/*
 * Writes the JSON value tree as text, converts its numbers, and builds the tree straight from the
 * events of a boost::json basic_parser. Each value appends its own text to one shared std::string
 * through WriteTo, and ToString and Value wrap that. In parsing, Options first checks the byte
 * limit, then Run feeds the whole text in one write_some call. TJSONBuilder keeps a stack of
 * frames, one per open container, and places each finished value in the top frame, or as the root
 * when the stack is empty. ParseJSONObject fills the caller's object in place, offers its
 * outermost scalar pairs to a header reader first, and empties it again if parsing fails.
 */
#include "platform/json/Json.h"

#include <boost/container/small_vector.hpp>
#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>
#include <utility>

namespace platform {

namespace {

// Builds the message for an index past the end; index 3 in a one-element array gives "Index 3 is
// out of range: the array holds 1 item".
std::string DescribeIndex(std::size_t index, std::size_t count, const char* what)
{
    return "Index " + std::to_string(index) + " is out of range: the " + what + " holds " +
           std::to_string(count) + (count == 1 ? " item" : " items");
}

// Whether any of eight bytes must be escaped: a quote, a backslash or a
// control character (the classic tests for a zero byte and for a byte
// below a bound, on all eight at once).
bool NeedsEscaping8(std::uint64_t bytes) noexcept
{
    // The constant has one in every byte, so multiplying by a byte value repeats that byte across
    // all eight lanes.
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const auto below = [&](std::uint64_t v, std::uint64_t bound) { return (v - ones * bound) & ~v & highs; };
    // XOR with a repeated quote or backslash turns matching bytes into zero, so "below 1" finds
    // them the same way "below 0x20" finds control bytes.
    return (below(bytes, 0x20) | below(bytes ^ (ones * '"'), 1) | below(bytes ^ (ones * '\\'), 1)) != 0;
}

// Whether any byte of `text` must be escaped. Every message writes its
// strings through here, so it looks at eight bytes at a time.
bool NeedsEscaping(std::string_view text) noexcept
{
    const char* p = text.data();
    const char* const end = p + text.size();
    std::uint64_t bytes;
    // memcpy reads eight bytes as one word, which avoids unaligned access through a cast.
    for (; end - p >= 8; p += 8) {
        std::memcpy(&bytes, p, 8);
        if (NeedsEscaping8(bytes))
            return true;
    }
    const std::size_t left = static_cast<std::size_t>(end - p);
    if (left == 0)
        return false;
    // For an 11-byte text, the loop checks bytes 0 to 7 and this step checks bytes 3 to 10, so
    // nothing is read past the end.
    if (text.size() >= 8) {
        std::memcpy(&bytes, end - 8, 8);  // the last eight, some seen already
    } else if (left >= 4) {
        // For a 5-byte text, the two reads cover bytes 0 to 3 and 1 to 4.
        std::uint32_t first, last;  // two fours, overlapping when fewer than eight
        std::memcpy(&first, p, 4);
        std::memcpy(&last, end - 4, 4);
        bytes = first | (std::uint64_t{last} << 32);
    } else {
        // One to three bytes: the first, the middle and the last cover
        // them all; spaces, which need no escaping, fill the rest.
        const auto byte = [](char c) { return std::uint64_t{static_cast<unsigned char>(c)}; };
        // With two bytes, p[0] is read once and p[1] twice; with one byte, p[0] fills all three
        // places.
        bytes = 0x2020202020000000u | byte(p[0]) | byte(p[left / 2]) << 8 | byte(p[left - 1]) << 16;
    }
    return NeedsEscaping8(bytes);
}

}  // namespace

void WriteJSONString(std::string& out, std::string_view text)
{
    // Only text that needs escaping pays for boost's serializer, which quotes and escapes; any
    // other text is copied between quotes as it is.
    if (NeedsEscaping(text)) {
        out += boost::json::serialize(boost::json::string_view(text.data(), text.size()));
        return;
    }
    out.push_back('"');
    out.append(text);
    out.push_back('"');
}

// --- TJSONValue ----------------------------------------------------------

std::string TJSONValue::Value() const
{
    // The default for every kind but strings is the JSON text itself; TJSONString overrides this
    // to give its raw characters.
    return ToString();
}

std::string TJSONValue::ToString() const
{
    std::string out;
    WriteTo(out);
    return out;
}

// --- literals ------------------------------------------------------------

std::unique_ptr<TJSONValue> TJSONNull::Clone() const { return std::make_unique<TJSONNull>(); }
void TJSONNull::WriteTo(std::string& out) const { out += "null"; }

std::unique_ptr<TJSONValue> TJSONTrue::Clone() const { return std::make_unique<TJSONTrue>(); }
void TJSONTrue::WriteTo(std::string& out) const { out += "true"; }

std::unique_ptr<TJSONValue> TJSONFalse::Clone() const { return std::make_unique<TJSONFalse>(); }
void TJSONFalse::WriteTo(std::string& out) const { out += "false"; }

std::unique_ptr<TJSONValue> MakeJSONBool(bool value)
{
    if (value)
        return std::make_unique<TJSONTrue>();
    return std::make_unique<TJSONFalse>();
}

// --- TJSONString ---------------------------------------------------------

std::unique_ptr<TJSONValue> TJSONString::Clone() const { return std::make_unique<TJSONString>(FText); }
void TJSONString::WriteTo(std::string& out) const { WriteJSONString(out, FText); }

// --- TJSONNumber ---------------------------------------------------------

std::unique_ptr<TJSONValue> TJSONNumber::Clone() const
{
    // Visiting keeps the copy's alternative (int64, uint64 or double) the same as the source's.
    return std::visit([](auto n) { return std::unique_ptr<TJSONValue>(std::make_unique<TJSONNumber>(n)); },
                      FNumber);
}

void TJSONNumber::WriteTo(std::string& out) const
{
    // std::to_chars writes the shortest text that reads back to the same value, and 64 bytes is
    // enough for any of the three alternatives.
    char buffer[64];
    std::to_chars_result written{};
    if (auto* d = std::get_if<double>(&FNumber)) {
        if (!std::isfinite(*d)) {  // JSON has no spelling for these
            out += "null";
            return;
        }
        // to_chars writes no terminator; written.ptr marks where the digits end for the append
        // below.
        written = std::to_chars(std::begin(buffer), std::end(buffer), *d);
    } else {
        written = std::visit([&](auto n) { return std::to_chars(std::begin(buffer), std::end(buffer), n); },
                             FNumber);
    }
    out.append(buffer, written.ptr);
}

std::int32_t TJSONNumber::AsInt() const
{
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    bool fits = false;
    std::int64_t whole = 0;
    if (auto* i = std::get_if<std::int64_t>(&FNumber)) {
        // A uint64 above the int32 maximum fails, and a double fails when it is infinite, NaN or
        // fractional: 3.0 gives 3, while 3.5 and 2147483648 raise.
        fits = *i >= lo && *i <= hi;
        whole = *i;
    } else if (auto* u = std::get_if<std::uint64_t>(&FNumber)) {
        fits = *u <= static_cast<std::uint64_t>(hi);
        // whole stays 0 when the value does not fit, so the cast never sees an out-of-range value
        // before the throw.
        whole = static_cast<std::int64_t>(fits ? *u : 0);
    } else {
        const double d = std::get<double>(FNumber);
        fits = std::isfinite(d) && std::trunc(d) == d && d >= lo && d <= hi;
        whole = fits ? static_cast<std::int64_t>(d) : 0;
    }
    if (!fits)
        throw EJSONError(ToString() + " is not a valid 32-bit integer value");
    return static_cast<std::int32_t>(whole);
}

std::int64_t TJSONNumber::AsInt64() const
{
    if (auto* i = std::get_if<std::int64_t>(&FNumber))
        return *i;
    if (auto* u = std::get_if<std::uint64_t>(&FNumber);
        u && *u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(*u);
    // Doubles are accepted in [-2^63, 2^63), the range a cast to int64 can hold; 1e19 and 2.5
    // raise.
    if (auto* d = std::get_if<double>(&FNumber);
        d && std::trunc(*d) == *d && *d >= -0x1p63 && *d < 0x1p63)
        return static_cast<std::int64_t>(*d);
    throw EJSONError(ToString() + " is not a valid 64-bit integer value");
}

double TJSONNumber::AsDouble() const noexcept
{
    // Large int64 and uint64 values are rounded to the nearest double.
    return std::visit([](auto n) { return static_cast<double>(n); }, FNumber);
}

// --- TJSONArray ----------------------------------------------------------

std::unique_ptr<TJSONValue> TJSONArray::Clone() const
{
    auto copy = std::make_unique<TJSONArray>();
    for (const auto& element : FElements)
        copy->Add(element->Clone());
    return copy;
}

void TJSONArray::WriteTo(std::string& out) const
{
    out += '[';
    for (std::size_t i = 0; i < FElements.size(); ++i) {
        if (i)
            out += ',';
        FElements[i]->WriteTo(out);
    }
    out += ']';
}

TJSONArray& TJSONArray::Add(std::unique_ptr<TJSONValue> element)
{
    // A null element is stored as a TJSONNull, so no element is ever null; WriteTo and Get
    // dereference elements without checking.
    if (!element)
        element = std::make_unique<TJSONNull>();
    FElements.push_back(std::move(element));
    return *this;
}

TJSONValue& TJSONArray::Get(std::size_t index) const
{
    if (index >= FElements.size())
        throw EJSONError(DescribeIndex(index, FElements.size(), "array"));
    return *FElements[index];
}

// --- TJSONObject ---------------------------------------------------------

std::unique_ptr<TJSONValue> TJSONObject::Clone() const
{
    auto copy = std::make_unique<TJSONObject>();
    for (const Slot& slot : FPairs) {
        // A lent pair is cloned into a pair the copy owns, and a missing value stays missing.
        const TJSONValue* value = slot.Pair().JsonValue();
        copy->AddPair(slot.Pair().Key(), value ? value->Clone() : nullptr);
    }
    return copy;
}

void TJSONObject::WriteTo(std::string& out) const
{
    out += '{';
    WritePairsTo(out);
    out += '}';
}

void TJSONObject::WritePairsTo(std::string& out) const
{
    bool first = true;
    for (const Slot& slot : FPairs) {
        if (!first)
            out += ',';
        first = false;
        WriteJSONString(out, slot.Pair().Key());
        out += ':';
        // A pair without a value, such as one emptied by TakeValue, is written as null.
        if (const TJSONValue* value = slot.Pair().JsonValue())
            value->WriteTo(out);
        else
            out += "null";
    }
}

TJSONObject& TJSONObject::AddPair(std::unique_ptr<TJSONPair> pair)
{
    if (!pair)
        throw std::invalid_argument("TJSONObject::AddPair: no pair given");
    // Moves the key, value and mark into a slot of the object's own; the emptied pair is freed
    // when the unique_ptr goes out of scope.
    FPairs.emplace_back(std::move(*pair));
    return *this;
}

TJSONObject& TJSONObject::AddPair(TJSONPair& lentPair)
{
    // A lent slot stores only the pointer, so the caller must keep the pair alive while the object
    // holds it.
    if (lentPair.Owned())
        throw std::logic_error("TJSONObject::AddPair: pair \"" + lentPair.Key() +
                               "\" is owned and cannot be lent; mark it not owned first");
    FPairs.emplace_back(&lentPair);
    return *this;
}

TJSONObject& TJSONObject::AddPair(std::string key, std::string text)
{
    return AddPair(std::move(key), std::make_unique<TJSONString>(std::move(text)));
}

TJSONPair& TJSONObject::Get(std::size_t index) const
{
    if (index >= FPairs.size())
        throw EJSONError(DescribeIndex(index, FPairs.size(), "object"));
    return FPairs[index].Pair();
}

TJSONValue* TJSONObject::GetValue(std::string_view key) const noexcept
{
    // A linear scan that returns the first match; objects built with AddPair can hold a key twice,
    // but parsed ones cannot.
    for (const Slot& slot : FPairs)
        if (slot.Pair().Key() == key)
            return slot.Pair().JsonValue();
    return nullptr;
}

std::unique_ptr<TJSONValue> TJSONObject::TakeValue(std::string_view key)
{
    for (Slot& slot : FPairs)
        if (slot.Pair().Key() == key)
            return slot.Pair().ReleaseJsonValue();
    return nullptr;
}

// --- parsing -------------------------------------------------------------

// Builds our values straight from the parser's events: no intermediate
// document, and so no second set of allocations for every message. The
// outermost object may be one the caller holds, filled in place.
class TJSONBuilder {
public:
    // basic_parser reads these limits from its handler; the largest size_t removes them, so only
    // the byte and depth limits from Options apply.
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);

    using error_code = boost::system::error_code;
    using string_view = boost::json::string_view;

    TJSONBuilder(std::string_view input, const TJSONHeaderReader* header, TJSONObject* root)
        : FInput(input), FHeader(header), FGivenRoot(root)
    {
    }

    // Null after ParseJSONObject has filled the given root, because FRoot is set only when a value
    // is placed with the stack empty.
    std::unique_ptr<TJSONValue> TakeRoot() { return std::move(FRoot); }
    // Whether the text was an object, read into the root given: a text of
    // any other kind leaves a root of its own.
    bool FilledGivenRoot() const noexcept { return !FRoot; }
    // Used only by ParseJSONObject, which always passes a root.
    void ClearGivenRoot() { FGivenRoot->FPairs.clear(); }

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&)
    {
        // Only the outermost object is read into the caller's object; it gets no owning Container,
        // so Close leaves it with the caller.
        if (FStack.empty() && FGivenRoot)
            return Open(FGivenRoot, nullptr, nullptr);
        auto object = std::make_unique<TJSONObject>();
        TJSONObject* raw = object.get();
        return Open(raw, nullptr, std::move(object));
    }
    bool on_object_end(std::size_t, error_code&) { return Close(); }
    bool on_array_begin(error_code&)
    {
        auto array = std::make_unique<TJSONArray>();
        TJSONArray* raw = array.get();
        return Open(nullptr, raw, std::move(array));
    }
    bool on_array_end(std::size_t, error_code&) { return Close(); }
    bool on_key_part(string_view part, std::size_t, error_code&)
    {
        FText.append(part.data(), part.size());
        return true;
    }
    bool on_key(string_view part, std::size_t, error_code&)
    {
        // A key that came in one piece straight from the text is kept as
        // a view of it; one the parser unescaped into its own scratch
        // space, or that came in pieces, is copied.
        TFrame& top = FStack.back();
        const std::string_view whole(part.data(), part.size());
        // A view is kept only when no pieces were gathered and the characters lie inside FInput,
        // which lasts for the whole parse.
        top.KeyCopied = !(FText.empty() && InInput(whole));
        if (!top.KeyCopied) {
            top.KeyInText = whole;
            return true;
        }
        FText.append(part.data(), part.size());
        // Swapping gives KeyCopy this key and gives FText the old key's buffer to reuse once it is
        // cleared.
        top.KeyCopy.swap(FText);
        FText.clear();
        return true;
    }
    bool on_string_part(string_view part, std::size_t, error_code&)
    {
        FText.append(part.data(), part.size());
        return true;
    }
    bool on_string(string_view part, std::size_t, error_code&)
    {
        // Most strings come in one piece: built straight from it.
        if (FText.empty()) {
            const std::string_view whole(part.data(), part.size());
            // If the header reader takes the string, no value is built and the pair stays out of
            // the object.
            if (!Offer({TJSONKind::String, whole, std::nullopt}))
                Place(std::make_unique<TJSONString>(whole));
            return true;
        }
        FText.append(part.data(), part.size());
        // The reader sees a view of FText, which is cleared right after, so a reader that keeps
        // the characters must copy them.
        if (!Offer({TJSONKind::String, FText, std::nullopt}))
            Place(std::make_unique<TJSONString>(std::move(FText)));
        FText.clear();
        return true;
    }
    bool on_number_part(string_view, error_code&) { return true; }
    bool on_int64(std::int64_t value, string_view, error_code&)
    {
        return Offer({TJSONKind::Number, {}, value}) || Place(std::make_unique<TJSONNumber>(value));
    }
    bool on_uint64(std::uint64_t value, string_view, error_code&)
    {
        const bool fits = value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // Whole is set only when the value fits in int64; 2^63 is offered without it and stored as
        // a uint64.
        return Offer({TJSONKind::Number, {}, fits ? std::optional(static_cast<std::int64_t>(value)) : std::nullopt}) ||
               Place(std::make_unique<TJSONNumber>(value));
    }
    bool on_double(double value, string_view, error_code&)
    {
        // 3.0 is offered with Whole 3; 1e300 and 0.5 are offered without Whole.
        const bool whole = std::trunc(value) == value && value >= -0x1p63 && value < 0x1p63;
        return Offer({TJSONKind::Number, {}, whole ? std::optional(static_cast<std::int64_t>(value)) : std::nullopt}) ||
               Place(std::make_unique<TJSONNumber>(value));
    }
    bool on_bool(bool value, error_code&)
    {
        return Offer({value ? TJSONKind::True : TJSONKind::False, {}, std::nullopt}) || Place(MakeJSONBool(value));
    }
    bool on_null(error_code&) { return Offer({TJSONKind::Null, {}, std::nullopt}) || Place(std::make_unique<TJSONNull>()); }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }

private:
    bool InInput(std::string_view part) const noexcept
    {
        const std::less_equal<const char*> notAfter;
        // std::less_equal gives a total order even for pointers into different buffers, where the
        // built-in <= does not.
        return notAfter(FInput.data(), part.data()) && notAfter(part.data() + part.size(), FInput.data() + FInput.size());
    }

    // Whether the header reader takes this scalar, a pair of the outermost
    // object.
    bool Offer(const TJSONScalar& value)
    {
        // Only scalars that are direct pairs of an outermost object are offered; ParseJSONValue
        // passes no reader, so it never offers.
        return FHeader && FStack.size() == 1 && FStack.front().Object && (*FHeader)(FStack.front().Key(), value);
    }

    struct TFrame {
        // The container's owner until it is closed; null for the caller's given root.
        std::unique_ptr<TJSONValue> Container;
        // Exactly one of Object and Array is set, and it tells Place how to add the next value.
        TJSONObject* Object;
        TJSONArray* Array;
        // The key of the value being read: a view of the text, or a copy
        // when the text does not hold its characters as they are. Never a
        // view of the copy, which moves when the stack of levels grows.
        std::string_view KeyInText;
        std::string KeyCopy;
        bool KeyCopied = false;
        std::string_view Key() const noexcept { return KeyCopied ? std::string_view(KeyCopy) : KeyInText; }
        // Pair positions by key, made once an object grows past a few
        // pairs, so repeated keys are found without a quadratic search.
        // Keys are copied: the object moves its pairs, and their keys'
        // characters with them, as it grows.
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> Index;
    };

    bool Open(TJSONObject* object, TJSONArray* array, std::unique_ptr<TJSONValue> container)
    {
        // The frame starts with no key; on_key sets one before any value arrives in an object.
        FStack.push_back(TFrame{std::move(container), object, array, {}, {}, false, {}});
        return true;
    }

    bool Close()
    {
        // The frame is popped before Place so that the finished container goes into its parent, or
        // becomes the root.
        std::unique_ptr<TJSONValue> done = std::move(FStack.back().Container);
        FStack.pop_back();
        if (!done)  // the root given, which stays the caller's
            return true;
        return Place(std::move(done));
    }

    bool Place(std::unique_ptr<TJSONValue> value)
    {
        if (FStack.empty()) {
            // Only a top-level value that is not read into a given root ends up here: an array, a
            // scalar, or any object when no root was given.
            FRoot = std::move(value);
            return true;
        }
        TFrame& top = FStack.back();
        if (top.Array) {
            top.Array->Add(std::move(value));
            return true;
        }
        // A key given twice keeps its first place and its last value, as
        // most parsers read it.
        if (const std::size_t at = Find(top); at != NotFound) {
            top.Object->FPairs[at].Pair().SetJsonValue(std::move(value));
            return true;
        }
        top.Object->AddPair(top.Key(), std::move(value));
        const std::size_t count = top.Object->Count();
        // When the 16th pair is added, all 16 keys are indexed; after that, each new pair adds one
        // entry.
        if (count == IndexFrom) {
            top.Index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
            for (std::size_t i = 0; i < count; ++i)
                top.Index->emplace(top.Object->Get(i).Key(), i);
        } else if (count > IndexFrom) {
            top.Index->emplace(top.Object->Get(count - 1).Key(), count - 1);
        }
        return true;
    }

    static constexpr std::size_t NotFound = static_cast<std::size_t>(-1);
    static constexpr std::size_t IndexFrom = 16;

    static std::size_t Find(const TFrame& frame)
    {
        const std::size_t count = frame.Object->Count();
        // The index exists exactly once the count has reached IndexFrom, which Place ensures, so
        // Find never dereferences a null Index.
        if (count >= IndexFrom) {
            const auto found = frame.Index->find(std::string(frame.Key()));
            return found == frame.Index->end() ? NotFound : found->second;
        }
        for (std::size_t i = 0; i < count; ++i)
            if (frame.Object->FPairs[i].Pair().Key() == frame.Key())
                return i;
        return NotFound;
    }

    // Lets on_key tell keys that are views of the text from keys in the parser's own space.
    std::string_view FInput;  // the whole text, alive for the whole parse
    const TJSONHeaderReader* FHeader;
    TJSONObject* FGivenRoot;
    boost::container::small_vector<TFrame, 4> FStack;  // messages nest two or three deep
    // Collects the pieces of the key or string being read, and is empty between them.
    std::string FText;
    std::unique_ptr<TJSONValue> FRoot;
};

namespace {

using TParser = boost::json::basic_parser<TJSONBuilder>;

boost::json::parse_options Options(std::string_view text, const TJSONLimits& limits)
{
    // The check is made before the parser is built, so an oversized text is never scanned.
    if (text.size() > limits.MaxBytes)
        throw EJSONError("JSON text of " + std::to_string(text.size()) + " bytes exceeds the limit of " +
                         std::to_string(limits.MaxBytes) + " bytes");
    boost::json::parse_options options;
    // Nesting deeper than MaxDepth makes boost report an error, which Run turns into EJSONError.
    options.max_depth = limits.MaxDepth;
    return options;
}

void Run(TParser& parser, std::string_view text)
{
    boost::system::error_code error;
    // With more set to false, the text must hold one complete value.
    const std::size_t used = parser.write_some(false, text.data(), text.size(), error);
    // Stopping short without an error means bytes followed a complete value, such as "1 2"; this
    // is reported as extra data.
    if (!error && used != text.size())
        error = boost::json::error::extra_data;
    if (error)
        throw EJSONError("Invalid JSON text: " + error.message());
}

}  // namespace

std::unique_ptr<TJSONValue> ParseJSONValue(std::string_view text, const TJSONLimits& limits)
{
    // The text becomes the builder's FInput; passing no header and no root makes every value,
    // objects included, land in FRoot.
    TParser parser(Options(text, limits), text, nullptr, nullptr);
    Run(parser, text);
    return parser.handler().TakeRoot();
}

bool ParseJSONObject(std::string_view text, TJSONObject& target, const TJSONLimits& limits,
                     const TJSONHeaderReader& header)
{
    TParser parser(Options(text, limits), text, &header, &target);
    try {
        Run(parser, text);
    } catch (...) {
        // The pairs placed before the error are removed, so the target is left empty as it was.
        parser.handler().ClearGivenRoot();  // nothing half-read stays behind
        throw;
    }
    // False when the text was a scalar or an array; that value is built and then dropped along
    // with the parser.
    return parser.handler().FilledGivenRoot();
}

}  // namespace platform
