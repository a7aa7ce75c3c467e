#pragma once

// The root of every reflected class, class references, the general error
// class and the attribute base class.

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace platform::rtti {

// A class reference: one stable address per class for the life of the
// program.
using TClass = const std::type_info*;

template <class T>
TClass ClassOf() noexcept
{
    return &typeid(T);
}

// The plain name of a class ("TStringList"), without namespaces.
std::string ClassNameOf(TClass cls);

// Reflected classes derive from TObject, so a reference to any of them
// reaches its exact class at run time.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
    virtual ~TObject() = default;

    TClass ClassType() const noexcept { return &typeid(*this); }
    std::string ClassName() const { return ClassNameOf(ClassType()); }

    // The object's description; the class name unless a class says more.
    virtual std::string ToString() const;
};

// The general error class: what the programs catch and report as
// "ClassName: message".
class Exception : public TObject, public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// A typed view asked of an object of another kind.
class EInvalidCast : public Exception {
public:
    using Exception::Exception;
};

// A console or file operation that failed.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

// Misuse of the reflection facility (a registration that does not hold
// together, a property without a getter).
class ERttiError : public Exception {
public:
    using Exception::Exception;
};

// Base of custom attribute classes.
class TCustomAttribute : public TObject {};

// A small set over an enumeration of at most 64 values.
template <class E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> members)
    {
        for (E m : members)
            Include(m);
    }
    constexpr void Include(E m) { FBits |= Bit(m); }
    constexpr void Exclude(E m) { FBits &= ~Bit(m); }
    constexpr bool Contains(E m) const { return (FBits & Bit(m)) != 0; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr std::uint64_t Bits() const { return FBits; }
    constexpr bool operator==(const TSet&) const = default;

private:
    static constexpr std::uint64_t Bit(E m) { return std::uint64_t{1} << static_cast<unsigned>(m); }
    std::uint64_t FBits = 0;
};

template <class T>
struct IsSet : std::false_type {};
template <class E>
struct IsSet<TSet<E>> : std::true_type {
    using Element = E;
};

}  // namespace platform::rtti
