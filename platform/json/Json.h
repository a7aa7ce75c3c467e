#pragma once

// JSON values whose ownership is spelled out by their signatures: a
// std::unique_ptr parameter takes a value over, a reference or raw pointer
// only lends it. Objects keep their pairs in insertion order, because the
// chat formats are read by position.

#include <boost/container/small_vector.hpp>

#include <cstddef>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace platform {

class EJSONError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TJSONKind { Null, False, True, Number, String, Array, Object };

class TJSONValue {
public:
    virtual ~TJSONValue() = default;
    TJSONValue(const TJSONValue&) = delete;
    TJSONValue& operator=(const TJSONValue&) = delete;

    virtual TJSONKind Kind() const noexcept = 0;
    // The value as plain text: a string's own characters, a number's
    // decimal form, "true", "false", "null"; arrays and objects give their
    // JSON text.
    virtual std::string Value() const;
    // The JSON text of the value.
    std::string ToString() const;
    // A deep copy that owns everything it holds.
    virtual std::unique_ptr<TJSONValue> Clone() const = 0;

    bool IsFalse() const noexcept { return Kind() == TJSONKind::False; }

    virtual void WriteTo(std::string& out) const = 0;

protected:
    TJSONValue() = default;
};

class TJSONNull final : public TJSONValue {
public:
    static constexpr TJSONKind ClassKind = TJSONKind::Null;
    TJSONKind Kind() const noexcept override { return ClassKind; }
    std::unique_ptr<TJSONValue> Clone() const override;
    void WriteTo(std::string& out) const override;
};

class TJSONTrue final : public TJSONValue {
public:
    static constexpr TJSONKind ClassKind = TJSONKind::True;
    TJSONKind Kind() const noexcept override { return ClassKind; }
    std::unique_ptr<TJSONValue> Clone() const override;
    void WriteTo(std::string& out) const override;
};

class TJSONFalse final : public TJSONValue {
public:
    static constexpr TJSONKind ClassKind = TJSONKind::False;
    TJSONKind Kind() const noexcept override { return ClassKind; }
    std::unique_ptr<TJSONValue> Clone() const override;
    void WriteTo(std::string& out) const override;
};

std::unique_ptr<TJSONValue> MakeJSONBool(bool value);

// Writes `text` as a JSON string, quoted and escaped, to the end of `out`.
void WriteJSONString(std::string& out, std::string_view text);

// Whatever a key or a string's characters can be made from: a string, a
// view, a literal. They are made in place from it, never copied twice.
template <typename T>
concept JSONText = std::constructible_from<std::string, T>;

class TJSONString final : public TJSONValue {
public:
    template <JSONText T>
    explicit TJSONString(T&& text) : FText(std::forward<T>(text))
    {
    }
    static constexpr TJSONKind ClassKind = TJSONKind::String;
    TJSONKind Kind() const noexcept override { return ClassKind; }
    std::string Value() const override { return FText; }
    const std::string& Text() const noexcept { return FText; }
    // Replaces the characters, keeping the room the old ones had.
    void SetText(std::string_view text) { FText.assign(text); }
    std::unique_ptr<TJSONValue> Clone() const override;
    void WriteTo(std::string& out) const override;

private:
    std::string FText;
};

class TJSONNumber final : public TJSONValue {
public:
    explicit TJSONNumber(std::int64_t value) : FNumber(value) {}
    explicit TJSONNumber(std::uint64_t value) : FNumber(value) {}
    explicit TJSONNumber(double value) : FNumber(value) {}
    explicit TJSONNumber(int value) : FNumber(std::int64_t{value}) {}

    static constexpr TJSONKind ClassKind = TJSONKind::Number;
    TJSONKind Kind() const noexcept override { return ClassKind; }
    std::unique_ptr<TJSONValue> Clone() const override;
    void WriteTo(std::string& out) const override;

    // The value as a 32-bit signed integer; raises EJSONError when it is not
    // a whole number in that range.
    std::int32_t AsInt() const;
    std::int64_t AsInt64() const;
    double AsDouble() const noexcept;

private:
    std::variant<std::int64_t, std::uint64_t, double> FNumber;
};

class TJSONArray final : public TJSONValue {
public:
    TJSONArray() = default;
    static constexpr TJSONKind ClassKind = TJSONKind::Array;
    TJSONKind Kind() const noexcept override { return ClassKind; }
    std::unique_ptr<TJSONValue> Clone() const override;
    void WriteTo(std::string& out) const override;

    TJSONArray& Add(std::unique_ptr<TJSONValue> element);
    std::size_t Count() const noexcept { return FElements.size(); }
    // Raises EJSONError when `index` is past the end.
    TJSONValue& Get(std::size_t index) const;

private:
    std::vector<std::unique_ptr<TJSONValue>> FElements;
};

// A key and at most one value, which the pair owns. A pair marked not
// owned may be lent to any number of objects in turn and outlives them all:
// the object that holds it never frees it.
class TJSONPair {
public:
    template <JSONText K>
    explicit TJSONPair(K&& key) : FKey(std::forward<K>(key))
    {
    }
    template <JSONText K>
    TJSONPair(K&& key, std::unique_ptr<TJSONValue> value) : FKey(std::forward<K>(key)), FValue(std::move(value))
    {
    }
    TJSONPair(const TJSONPair&) = delete;
    TJSONPair& operator=(const TJSONPair&) = delete;
    // Moving hands key, value and mark to the new pair; objects keep their
    // own pairs inside themselves and move them when they grow.
    TJSONPair(TJSONPair&&) noexcept = default;
    TJSONPair& operator=(TJSONPair&&) noexcept = default;

    const std::string& Key() const noexcept { return FKey; }
    // The value the pair holds, or null when it holds none.
    TJSONValue* JsonValue() const noexcept { return FValue.get(); }
    // Frees the value held before, if any.
    void SetJsonValue(std::unique_ptr<TJSONValue> value) { FValue = std::move(value); }
    std::unique_ptr<TJSONValue> ReleaseJsonValue() noexcept { return std::move(FValue); }

    bool Owned() const noexcept { return FOwned; }
    void SetOwned(bool owned) noexcept { FOwned = owned; }

private:
    std::string FKey;
    std::unique_ptr<TJSONValue> FValue;
    bool FOwned = true;
};

class TJSONObject final : public TJSONValue {
public:
    TJSONObject() = default;
    // Moving hands the pairs over, lent ones still lent.
    TJSONObject(TJSONObject&& other) : FPairs(std::move(other.FPairs)) { other.FPairs.clear(); }
    TJSONObject& operator=(TJSONObject&& other)
    {
        if (this != &other) {
            FPairs = std::move(other.FPairs);
            other.FPairs.clear();
        }
        return *this;
    }
    static constexpr TJSONKind ClassKind = TJSONKind::Object;
    TJSONKind Kind() const noexcept override { return ClassKind; }
    std::unique_ptr<TJSONValue> Clone() const override;
    void WriteTo(std::string& out) const override;
    // The pairs alone, comma-separated, without the braces: for a writer
    // that frames them with pairs of its own.
    void WritePairsTo(std::string& out) const;

    // Takes the pair's key, value and mark over and frees the pair.
    TJSONObject& AddPair(std::unique_ptr<TJSONPair> pair);
    // Lends a pair marked not owned; the caller keeps it alive for as long as
    // the object uses it. Lending an owned pair is a programming error.
    TJSONObject& AddPair(TJSONPair& lentPair);
    template <JSONText K>
    TJSONObject& AddPair(K&& key, std::unique_ptr<TJSONValue> value)
    {
        FPairs.emplace_back(std::forward<K>(key), std::move(value));
        return *this;
    }
    TJSONObject& AddPair(std::string key, std::string text);

    std::size_t Count() const noexcept { return FPairs.size(); }
    // The pair at `index`; raises EJSONError when `index` is past the end.
    // A pair of the object's own stays where it is until the next pair is
    // added; a lent pair is the caller's and does not move.
    TJSONPair& Get(std::size_t index) const;
    // The value of the first pair with `key`, or null.
    TJSONValue* GetValue(std::string_view key) const noexcept;
    // Takes the value of the first pair with `key` out of the object (the
    // pair stays, without a value); null when there is none.
    std::unique_ptr<TJSONValue> TakeValue(std::string_view key);

private:
    struct Slot {
        // The object's own pair, unused when lent. Constness covers the list
        // of pairs, not the pairs: Get hands them out for change, as it
        // always did with lent ones.
        template <typename K>
        Slot(K&& key, std::unique_ptr<TJSONValue> value) : Own(std::forward<K>(key), std::move(value))
        {
        }
        explicit Slot(TJSONPair&& own) : Own(std::move(own)) {}
        explicit Slot(TJSONPair* lent) : Own(std::string_view()), Lent(lent) {}
        mutable TJSONPair Own;
        TJSONPair* Lent = nullptr;
        TJSONPair& Pair() const noexcept { return Lent ? *Lent : Own; }
    };
    // Messages hold a handful of pairs: room for that many inside the
    // object, pairs included, so most objects cost one allocation.
    boost::container::small_vector<Slot, 4> FPairs;

    friend class TJSONBuilder;  // the parser, which fills objects in place
};

// The value as a `T` when it is one (by kind, so cheaper than a
// dynamic_cast), else null.
template <typename T>
T* JSONCast(TJSONValue* value) noexcept
{
    return value && value->Kind() == T::ClassKind ? static_cast<T*>(value) : nullptr;
}
template <typename T>
const T* JSONCast(const TJSONValue* value) noexcept
{
    return value && value->Kind() == T::ClassKind ? static_cast<const T*>(value) : nullptr;
}

struct TJSONLimits {
    std::size_t MaxBytes = 16u << 20;
    std::size_t MaxDepth = 64;
};

// Parses one JSON text; raises EJSONError on malformed text, on text longer
// than the limit or nested deeper than it.
std::unique_ptr<TJSONValue> ParseJSONValue(std::string_view text, const TJSONLimits& limits = {});

// A scalar as the parser meets it: a text's characters, or a number with
// its whole value where it has one that fits 64 signed bits.
struct TJSONScalar {
    TJSONKind Kind;
    std::string_view Text;
    std::optional<std::int64_t> Whole;
};
// Offered each scalar pair of the outermost object before it is added; a
// pair it takes (returns true for) stays out of the object. For readers of
// fixed headers, which need a few pairs of every text as plain values.
// Refers to a callable (which must outlive it) without copying it.
class TJSONHeaderReader {
public:
    template <typename F>
        requires(!std::is_same_v<std::remove_cv_t<F>, TJSONHeaderReader> &&
                 std::is_invocable_r_v<bool, F&, std::string_view, const TJSONScalar&>)
    TJSONHeaderReader(F& reader) noexcept
        : FReader(const_cast<void*>(static_cast<const void*>(std::addressof(reader)))),
          FCall([](void* r, std::string_view key, const TJSONScalar& value) -> bool {
              return (*static_cast<F*>(r))(key, value);
          })
    {
    }
    bool operator()(std::string_view key, const TJSONScalar& value) const { return FCall(FReader, key, value); }

private:
    void* FReader;
    bool (*FCall)(void*, std::string_view, const TJSONScalar&);
};

// Parses one JSON text into `target`, an empty object, when it is an
// object; false, with `target` left empty, when it is well-formed JSON of
// another kind. Raises EJSONError as ParseJSONValue does.
bool ParseJSONObject(std::string_view text, TJSONObject& target, const TJSONLimits& limits,
                     const TJSONHeaderReader& header);

}  // namespace platform
