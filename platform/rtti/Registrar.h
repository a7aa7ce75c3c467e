#pragma once

// Declaring types to the reflection facility. Each unit lists its types once,
// in a registration procedure; the compiler checks every member named (member
// pointers give the types and offsets), and parameter names are checked
// against the signature's arity.
//
//   void RegisterShapes(TRttiRegistrar& r)
//   {
//       r.Class<TShape, TObject>("TShape")
//           .Field("FSides", &TShape::FSides, mvPrivate)
//           .Property("Sides", &TShape::Sides)
//           .Method("Scale", &TShape::Scale, {"factor"})
//           .Attribute<TNoteAttribute>("scaled");
//   }
//   const TUnitRegistration ShapesUnit("Shapes", RegisterShapes);

#include "platform/rtti/Rtti.h"

#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace platform::rtti {

template <class T>
TTypeKey KeyOf()
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_void_v<U>) {
        return {};
    } else if constexpr (std::is_same_v<U, TClass>) {
        return {&typeid(TClass), {}};
    } else if constexpr (std::is_pointer_v<U>) {
        using P = std::remove_cv_t<std::remove_pointer_t<U>>;
        if constexpr (std::is_base_of_v<TObject, P>)
            return {&typeid(P), {}};
        else if constexpr (std::is_void_v<P>)
            return {&typeid(const void*), {}};
        else
            return {&typeid(U), {}};
    } else {
        return {&typeid(U), {}};
    }
}
inline TTypeKey KeyNamed(std::string name)
{
    return {nullptr, std::move(name)};
}

template <class T>
TTypeArg TypeArg()
{
    return {KeyOf<T>()};
}
inline TTypeArg TypeArg(std::string name)
{
    return {KeyNamed(std::move(name))};
}

// Resolves a type argument while attributes are created.
TRttiType* ResolveType(const TRttiPool& pool, const TTypeKey& key);


struct TParameterInfo {
    std::string Name;
    TParamFlags Flags;
    TTypeKey Type;
};

namespace detail {

// How an enumeration (or Boolean) is stored.
template <class E, bool = std::is_enum_v<E>>
struct Storage {
    using type = E;
};
template <class E>
struct Storage<E, true> {
    using type = std::underlying_type_t<E>;
};

TValue ReadVia(const TRttiType* type, const void* address);

template <class T>
TValue ReadOrdinal(const TRttiType* type, const void* address)
{
    T value;
    std::memcpy(&value, address, sizeof value);
    if constexpr (std::is_unsigned_v<T> || std::is_same_v<T, char16_t>)
        return TValue::FromUnsigned(type, static_cast<std::uint64_t>(value));
    else
        return TValue::FromOrdinal(type, static_cast<std::int64_t>(value));
}
template <class T>
TValue ReadFloat(const TRttiType* type, const void* address)
{
    return TValue::FromFloat(type, static_cast<double>(*static_cast<const T*>(address)));
}
template <class T>
TValue ReadString(const TRttiType* type, const void* address)
{
    return TValue::FromString(type, std::string(*static_cast<const T*>(address)));
}
template <class C>
TValue ReadObject(const TRttiType* type, const void* address)
{
    const C* object = *static_cast<const C* const*>(address);
    return TValue::FromObject(type, static_cast<const TObject*>(object));
}
template <class S>
TValue ReadSet(const TRttiType* type, const void* address)
{
    return TValue::FromSet(type, static_cast<const S*>(address)->Bits());
}
TValue ReadClass(const TRttiType* type, const void* address);
TValue ReadPointer(const TRttiType* type, const void* address);
TValue ReadAggregate(const TRttiType* type, const void* address);

template <class C>
const C* InstanceOf(const void* instance)
{
    if constexpr (std::is_base_of_v<TObject, C>)
        return static_cast<const C*>(static_cast<const TObject*>(instance));
    else
        return static_cast<const C*>(instance);
}

template <class C, class Getter>
TValue ReadProperty(const TRttiType* type, const void* instance, const unsigned char* accessor)
{
    Getter getter;
    std::memcpy(&getter, accessor, sizeof getter);
    const C* object = InstanceOf<C>(instance);
    if constexpr (std::is_member_function_pointer_v<Getter>) {
        auto&& value = (object->*getter)();
        return ReadVia(type, std::addressof(value));
    } else {
        return ReadVia(type, std::addressof(object->*getter));
    }
}

template <class Arg>
TAttributeArgument ToArgument(Arg&& arg)
{
    using A = std::remove_cvref_t<Arg>;
    if constexpr (std::is_same_v<A, TTypeArg> || std::is_same_v<A, TClass> || std::is_same_v<A, bool>)
        return TAttributeArgument(std::forward<Arg>(arg));
    else if constexpr (std::is_integral_v<A>)
        return TAttributeArgument(static_cast<std::int64_t>(arg));
    else if constexpr (std::is_floating_point_v<A>)
        return TAttributeArgument(static_cast<double>(arg));
    else
        return TAttributeArgument(std::string(std::forward<Arg>(arg)));
}

// The parameter type a recorded argument is handed over as.
template <class A>
using Handed = std::conditional_t<std::is_same_v<A, TTypeArg>, TRttiType*,
    std::conditional_t<std::is_same_v<A, TClass> || std::is_same_v<A, bool>, A,
    std::conditional_t<std::is_integral_v<A>, std::int64_t,
    std::conditional_t<std::is_floating_point_v<A>, double, std::string>>>>;

template <class H>
H Unpack(const TRttiPool& pool, const TAttributeArgument& arg)
{
    if constexpr (std::is_same_v<H, TRttiType*>)
        return ResolveType(pool, std::get<TTypeArg>(arg).Key);
    else
        return std::get<H>(arg);
}

template <class A, class... H, std::size_t... I>
TCustomAttribute* ConstructWith(const TRttiPool& pool, const TAttributeArgument* args, std::index_sequence<I...>)
{
    return new A(Unpack<H>(pool, args[I])...);
}
template <class A, class... H>
TCustomAttribute* Construct(const TRttiPool& pool, const TAttributeArgument* args)
{
    return ConstructWith<A, H...>(pool, args, std::index_sequence_for<H...>{});
}

template <class P>
TParamFlags FlagsOf()
{
    if constexpr (std::is_lvalue_reference_v<P> && std::is_const_v<std::remove_reference_t<P>>)
        return {pfConst};
    else if constexpr (std::is_lvalue_reference_v<P>)
        return {pfVar};
    else
        return {};
}

template <class... P, std::size_t N>
std::vector<TParameterInfo> Parameters(const char* const (&names)[N])
{
    static_assert(N == sizeof...(P), "one name per parameter");
    std::vector<TParameterInfo> result;
    std::size_t i = 0;
    ((result.push_back({names[i++], FlagsOf<P>(), KeyOf<P>()})), ...);
    return result;
}

template <class R, bool S, class... P>
struct SignatureOf {
    using Result = R;
    static constexpr bool Static = S;
    static constexpr std::size_t Arity = sizeof...(P);
    template <std::size_t N>
    static std::vector<TParameterInfo> Parameters(const char* const (&names)[N])
    {
        return detail::Parameters<P...>(names);
    }
};
template <class F>
struct Signature;
template <class R, class K, class... P>
struct Signature<R (K::*)(P...)> : SignatureOf<R, false, P...> {};
template <class R, class K, class... P>
struct Signature<R (K::*)(P...) const> : SignatureOf<R, false, P...> {};
template <class R, class K, class... P>
struct Signature<R (K::*)(P...) noexcept> : SignatureOf<R, false, P...> {};
template <class R, class K, class... P>
struct Signature<R (K::*)(P...) const noexcept> : SignatureOf<R, false, P...> {};
template <class R, class... P>
struct Signature<R (*)(P...)> : SignatureOf<R, true, P...> {};
template <class R, class... P>
struct Signature<R (*)(P...) noexcept> : SignatureOf<R, true, P...> {};

}  // namespace detail

// The non-template core of every builder: adds to the type being declared.
class TTypeBuilder {
public:
    TTypeBuilder(TRttiRegistrar& registrar, TRttiType& type) : FRegistrar(registrar), FType(type) {}

    TRttiType& Type() const noexcept { return FType; }

    // A type declared only inside a source file: not exported by its unit.
    TTypeBuilder& Internal();
    // Known to the data (as a base, a member's type) but not in GetTypes,
    // like a type whose module has no listing of its own.
    TTypeBuilder& Unlisted();
    TTypeBuilder& AddField(std::string name, TTypeKey type, std::ptrdiff_t offset, TMemberVisibility v = mvPublic);
    TTypeBuilder& AddProperty(std::string name, TTypeKey type, TPropertyReader reader, const void* accessor,
                              std::size_t accessorSize, TMemberVisibility v = mvPublic);
    TTypeBuilder& AddMethod(std::string name, TMethodKind kind, bool classMethod, TTypeKey returns,
                            std::vector<TParameterInfo> parameters, TMemberVisibility v = mvPublic);
    // A method known by name only ("(basic) procedure").
    TTypeBuilder& BasicMethod(std::string name, TMemberVisibility v = mvPublished);
    // Moves the cursor for Attribute to a parameter of the last method.
    TTypeBuilder& Param(const std::string& name);

    // Records an attribute on the item declared last (the type itself
    // before any member).
    template <class A, class... Args>
    TTypeBuilder& Attribute(Args&&... args)
    {
        static_assert(std::is_base_of_v<TCustomAttribute, A>, "attributes derive from TCustomAttribute");
        AddAttribute({ClassOf<A>(), &detail::Construct<A, detail::Handed<std::remove_cvref_t<Args>>...>,
                      {detail::ToArgument(std::forward<Args>(args))...}});
        return *this;
    }

protected:
    void AddAttribute(TAttributeRecord record);

    TRttiRegistrar& FRegistrar;
    TRttiType& FType;
    TRttiObject* FCursor = nullptr;
};

// Members of a C++ class or record, checked by the compiler.
template <class C>
class TClassBuilder : public TTypeBuilder {
public:
    using TTypeBuilder::TTypeBuilder;

    template <class M>
    TClassBuilder& Field(std::string name, M C::*member, TMemberVisibility v = mvPublic)
        requires(!std::is_function_v<M>)
    {
        static_assert(sizeof(member) == sizeof(std::ptrdiff_t), "a data member pointer is its offset");
        AddField(std::move(name), KeyOf<M>(), std::bit_cast<std::ptrdiff_t>(member), v);
        return *this;
    }

    // A property read by a const getter or straight from a data member.
    template <class Getter>
        requires std::is_member_function_pointer_v<Getter>
    TClassBuilder& Property(std::string name, Getter getter, TMemberVisibility v = mvPublic)
    {
        using Result = decltype((std::declval<const C*>()->*getter)());
        static_assert(sizeof(Getter) <= 16, "accessor fits its slot");
        AddProperty(std::move(name), KeyOf<Result>(), &detail::ReadProperty<C, Getter>, &getter, sizeof getter, v);
        return *this;
    }
    template <class M>
        requires(!std::is_function_v<M>)
    TClassBuilder& PropertyField(std::string name, M C::*member, TMemberVisibility v = mvPublic)
    {
        AddProperty(std::move(name), KeyOf<M>(), &detail::ReadProperty<C, M C::*>, &member, sizeof member, v);
        return *this;
    }

    // A method, a const method or a static (class) method; one name per
    // parameter. A name written "out x" declares an out parameter.
    template <class F, std::size_t N>
    TClassBuilder& Method(std::string name, F, const char* const (&names)[N], TMemberVisibility v = mvPublic)
    {
        using Traits = detail::Signature<F>;
        return Declare<typename Traits::Result>(std::move(name), Traits::Static, Traits::Parameters(names), v);
    }
    template <class F>
    TClassBuilder& Method(std::string name, F, TMemberVisibility v = mvPublic)
    {
        using Traits = detail::Signature<F>;
        static_assert(Traits::Arity == 0, "name the parameters");
        return Declare<typename Traits::Result>(std::move(name), Traits::Static, {}, v);
    }

    // A constructor of C taking P...; the compiler checks that it exists.
    template <class... P, std::size_t N>
    TClassBuilder& Constructor(std::string name, const char* const (&names)[N], TMemberVisibility v = mvPublic)
    {
        static_assert(std::is_constructible_v<C, P...>, "no such constructor");
        AddMethod(std::move(name), mkConstructor, false, {}, detail::Parameters<P...>(names), v);
        return *this;
    }
    TClassBuilder& Constructor(std::string name, TMemberVisibility v = mvPublic)
    {
        AddMethod(std::move(name), mkConstructor, false, {}, {}, v);
        return *this;
    }
    TClassBuilder& Destructor(std::string name = "Destroy", TMemberVisibility v = mvPublic)
    {
        AddMethod(std::move(name), mkDestructor, false, {}, {}, v);
        return *this;
    }

    TClassBuilder& Internal() { return static_cast<TClassBuilder&>(TTypeBuilder::Internal()); }
    TClassBuilder& Unlisted() { return static_cast<TClassBuilder&>(TTypeBuilder::Unlisted()); }
    TClassBuilder& BasicMethod(std::string name, TMemberVisibility v = mvPublished)
    {
        return static_cast<TClassBuilder&>(TTypeBuilder::BasicMethod(std::move(name), v));
    }
    TClassBuilder& Param(const std::string& name) { return static_cast<TClassBuilder&>(TTypeBuilder::Param(name)); }
    template <class A, class... Args>
    TClassBuilder& Attribute(Args&&... args)
    {
        return static_cast<TClassBuilder&>(TTypeBuilder::Attribute<A>(std::forward<Args>(args)...));
    }

private:
    template <class R>
    TClassBuilder& Declare(std::string name, bool classMethod, std::vector<TParameterInfo> parameters, TMemberVisibility v)
    {
        constexpr bool returns = !std::is_void_v<R>;
        const TMethodKind kind = returns ? (classMethod ? mkClassFunction : mkFunction)
                                         : (classMethod ? mkClassProcedure : mkProcedure);
        AddMethod(std::move(name), kind, classMethod, KeyOf<R>(), std::move(parameters), v);
        return *this;
    }
};

// Receives the declarations of one unit after another while the shared
// reflection data is built.
class TRttiRegistrar {
public:
    explicit TRttiRegistrar(TRttiPool& pool) : FPool(pool) {}

    void BeginUnit(std::string unit) { FUnit = std::move(unit); }

    template <class C, class Base = void>
    TClassBuilder<C> Class(std::string name)
    {
        static_assert(std::is_base_of_v<TObject, C>, "classes derive from TObject");
        static_assert(std::is_void_v<Base> || std::is_base_of_v<Base, C>, "Base must be a base of C");
        TTypeKey base;
        if constexpr (!std::is_void_v<Base>)
            base = KeyOf<Base*>();
        return {*this, AddClass(std::move(name), KeyOf<C*>(), std::move(base), sizeof(C), ClassOf<C>(), &detail::ReadObject<C>)};
    }
    template <class R>
    TClassBuilder<R> Record(std::string name)
    {
        return {*this, AddRecord(std::move(name), KeyOf<R>(), sizeof(R))};
    }
    template <class T>
    TTypeBuilder Ordinal(std::string name, TTypeKind kind, TOrdType ordType)
    {
        const bool isUnsigned = std::is_unsigned_v<T> || std::is_same_v<T, char16_t>;
        return {*this, AddOrdinal(std::move(name), KeyOf<T>(), kind, ordType, isUnsigned, &detail::ReadOrdinal<T>)};
    }
    template <class T>
    TTypeBuilder Int64(std::string name)
    {
        return {*this, AddInt64(std::move(name), KeyOf<T>(), std::is_unsigned_v<T>, &detail::ReadOrdinal<T>)};
    }
    template <class E>
    TTypeBuilder Enumeration(std::string name, std::vector<std::string> names)
    {
        return {*this, AddEnumeration(std::move(name), KeyOf<E>(), std::move(names), sizeof(E),
                                      &detail::ReadOrdinal<typename detail::Storage<E>::type>)};
    }
    template <class S>
    TTypeBuilder Set(std::string name)
    {
        return {*this, AddSet(std::move(name), KeyOf<S>(), KeyOf<typename IsSet<S>::Element>(), sizeof(S), &detail::ReadSet<S>)};
    }
    template <class T>
    TTypeBuilder Float(std::string name, TFloatType floatType)
    {
        return {*this, AddFloat(std::move(name), KeyOf<T>(), floatType, sizeof(T), &detail::ReadFloat<T>)};
    }
    template <class T>
    TTypeBuilder String(std::string name, TTypeKind kind)
    {
        return {*this, AddPlain(std::move(name), KeyOf<T>(), kind, sizeof(T), &detail::ReadString<T>)};
    }

    // Types by name only, and synthetic types.
    TTypeBuilder NamedFloat(std::string name, TFloatType floatType, int size);
    TTypeBuilder Plain(std::string name, TTypeKey key, TTypeKind kind, int size, TTypeReader reader);
    TTypeBuilder ClassRef(std::string name, TTypeKey key, TTypeKey instanceType);
    TTypeBuilder DynamicClass(std::string name, TTypeKey base, int size = 8);
    TTypeBuilder DynamicRecord(std::string name, int size);

private:
    friend class TTypeBuilder;
    TRttiType& AddClass(std::string name, TTypeKey key, TTypeKey base, int size, TClass cls, TTypeReader reader);
    TRttiType& AddRecord(std::string name, TTypeKey key, int size);
    TRttiType& AddOrdinal(std::string name, TTypeKey key, TTypeKind kind, TOrdType ordType, bool isUnsigned,
                          TTypeReader reader);
    TRttiType& AddInt64(std::string name, TTypeKey key, bool isUnsigned, TTypeReader reader);
    TRttiType& AddEnumeration(std::string name, TTypeKey key, std::vector<std::string> names, int size,
                              TTypeReader reader);
    TRttiType& AddSet(std::string name, TTypeKey key, TTypeKey element, int size, TTypeReader reader);
    TRttiType& AddFloat(std::string name, TTypeKey key, TFloatType floatType, int size, TTypeReader reader);
    TRttiType& AddPlain(std::string name, TTypeKey key, TTypeKind kind, int size, TTypeReader reader);
    TRttiType& Adopt(std::unique_ptr<TRttiType> type, TTypeKey key, TTypeReader reader);
    template <class T>
    T& Own(std::unique_ptr<T> object);
    void Refer(TTypeKey key, TRttiType** slot);

    TRttiPool& FPool;
    std::string FUnit;
};

// The declarations of one unit, run each time the shared reflection data is
// built. Define one at namespace scope in the unit's source file.
using TUnitProc = void (*)(TRttiRegistrar&);
struct TUnitEntry {
    std::string Unit;
    TUnitProc Register;
};
class TUnitRegistration {
public:
    TUnitRegistration(const char* unit, TUnitProc proc);
};

// The facility's own units, in their fixed order: reflection classes, base
// classes, basic types, the facility's enumerations and sets, records.
std::vector<TUnitEntry> CoreUnits();

// For tests and benchmarks: while it lives, the shared data is built from
// exactly these units instead of the core and program units. Create it while
// no context holds the data.
class TRttiUnitsScope {
public:
    explicit TRttiUnitsScope(std::vector<TUnitEntry> units);
    ~TRttiUnitsScope();
    TRttiUnitsScope(const TRttiUnitsScope&) = delete;
    TRttiUnitsScope& operator=(const TRttiUnitsScope&) = delete;

private:
    std::vector<TUnitEntry> FPrevious;
    bool FHadPrevious;
};

}  // namespace platform::rtti
