#pragma once

// Declaring types to the reflection facility. Each unit lists its types once,
// in a registration procedure. The compiler checks every member named: the
// macros take member pointers and declared types, and a method's parameter
// names must match its arity.
//
//   RTTI_REGISTRATION void RegisterShapes(TRttiRegistrar& r)
//   {
//       r.Class<TShape, TObject>("TShape")
//           .Field(RTTI_FIELD(TShape, FSides), mvPrivate)
//           .Property(RTTI_PROPERTY(TShape, Sides))
//           .Method(RTTI_METHOD(TShape, Scale, "factor"))
//           .Attribute<TNoteAttribute>("scaled");
//   }
//   const TUnitRegistration ShapesUnit("Shapes", RegisterShapes);
//
// Each macro expands to plain arguments (a name, a type, an offset or a
// shared reader): no function is generated per member and nothing is built
// on the caller's stack, so that registering a hundred classes costs the
// compiler little more than declaring them.

#include "platform/rtti/Rtti.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::rtti {

// Marks a registration procedure. It runs once, at start-up, so it is
// compiled without optimisation: a long one stays cheap to build.
#if defined(__clang__)
#define RTTI_REGISTRATION [[gnu::cold, clang::optnone]]
#else
#define RTTI_REGISTRATION [[gnu::cold, gnu::optimize("O0")]]
#endif

// The C++ type a registered type is found by: classes by the class (also
// through pointers to them), untyped pointers as one type.
template <class T>
consteval const std::type_info* TypeIdOf()
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_void_v<U>) {
        return nullptr;
    } else if constexpr (std::is_same_v<U, TClass>) {
        return &typeid(TClass);
    } else if constexpr (std::is_pointer_v<U>) {
        using P = std::remove_cv_t<std::remove_pointer_t<U>>;
        if constexpr (std::is_base_of_v<TObject, P>)
            return &typeid(P);
        else if constexpr (std::is_void_v<P>)
            return &typeid(const void*);
        else
            return &typeid(U);
    } else {
        return &typeid(U);
    }
}

template <class T>
inline constexpr const std::type_info* TypeIdOfV = TypeIdOf<T>();

// Names a registered type: by its C++ type, or by name for types that have
// none (synthetic types, named aliases).
struct TTypeKey {
    const std::type_info* Info = nullptr;
    std::string Name;
    bool Empty() const noexcept { return !Info && Name.empty(); }
};
template <class T>
TTypeKey KeyOf()
{
    return {TypeIdOf<T>(), {}};
}
inline TTypeKey KeyNamed(std::string name)
{
    return {nullptr, std::move(name)};
}

// An attribute argument that names a type; it reaches a TRttiType* parameter
// of the attribute's constructor as that type's reflection object.
struct TTypeArg {
    TTypeKey Key;
};
template <class T>
TTypeArg TypeArg()
{
    return {KeyOf<T>()};
}
inline TTypeArg TypeArg(std::string name)
{
    return {KeyNamed(std::move(name))};
}

// One recorded argument of an attribute's constructor.
struct TAttributeArgument {
    enum TKind : std::uint8_t { akText, akInteger, akFloat, akBoolean, akType, akClass };
    TKind Kind = akText;
    std::string Text;
    std::int64_t Integer = 0;
    double Float = 0;
    TTypeKey Type;
    TClass Class = nullptr;
};
using TAttributeConstructor = TCustomAttribute* (*)(const TRttiPool& pool, const TAttributeArgument* args);

// What the reflection data records of one attribute: its class, the
// constructor to call and the arguments.
struct TAttributeRecord {
    TClass AttributeClass;
    TAttributeConstructor Construct;
    std::vector<TAttributeArgument> Arguments;
};

// Resolves a type argument while attributes are created.
TRttiType* ResolveType(const TRttiPool& pool, const TTypeKey& key);

// A parameter of a synthetic method.
struct TParameterInfo {
    std::string Name;
    TParamFlags Flags;
    TTypeKey Type;
};

// A parameter of a C++ method, worked out at compile time.
struct TParamSpec {
    const std::type_info* Type;
    std::uint64_t Flags;
};

namespace detail {

TValue ReadVia(const TRttiType* type, const void* address);
TValue ReadClass(const TRttiType* type, const void* address);
TValue ReadPointer(const TRttiType* type, const void* address);
TValue ReadAggregate(const TRttiType* type, const void* address);
TValue ReadSigned(const TRttiType* type, std::int64_t value);
TValue ReadUnsigned(const TRttiType* type, std::uint64_t value);

// How an enumeration (or Boolean) is stored.
template <class E, bool = std::is_enum_v<E>>
struct Storage {
    using type = E;
};
template <class E>
struct Storage<E, true> {
    using type = std::underlying_type_t<E>;
};

template <class T>
TValue ReadOrdinal(const TRttiType* type, const void* address)
{
    T value;
    std::memcpy(&value, address, sizeof value);
    if constexpr (std::is_unsigned_v<T> || std::is_same_v<T, char16_t>)
        return ReadUnsigned(type, static_cast<std::uint64_t>(value));
    else
        return ReadSigned(type, static_cast<std::int64_t>(value));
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
// Any class's objects: TObject is the first base of every reflected class,
// so a reference to one is a reference to its TObject.
TValue ReadObject(const TRttiType* type, const void* address);

template <class S>
TValue ReadSet(const TRttiType* type, const void* address)
{
    return TValue::FromSet(type, static_cast<const S*>(address)->Bits());
}

// A property getter, seen as a getter of the root class (the object it is
// called on is of the declaring class or a descendant).
template <class F>
struct GetterOf;
template <class R, class K>
struct GetterOf<R (K::*)() const> {
    using type = R (TObject::*)() const;
    using result = R;
};
template <class R, class K>
struct GetterOf<R (K::*)() const noexcept> {
    using type = R (TObject::*)() const noexcept;
    using result = R;
};
template <class F>
using RootGetter = typename GetterOf<F>::type;
template <class F>
inline constexpr const std::type_info* ResultTypeOf = TypeIdOf<typename GetterOf<F>::result>();

// One reader per getter signature, shared by every class.
template <class Getter>
TValue ReadGetter(const TRttiType* type, const void* instance, const unsigned char* accessor)
{
    Getter getter;
    std::memcpy(&getter, accessor, sizeof getter);
    auto&& value = (static_cast<const TObject*>(instance)->*getter)();
    return ReadVia(type, std::addressof(value));
}

template <class Arg>
TAttributeArgument ToArgument(Arg&& arg)
{
    using A = std::remove_cvref_t<Arg>;
    TAttributeArgument result;
    if constexpr (std::is_same_v<A, TTypeArg>) {
        result.Kind = TAttributeArgument::akType;
        result.Type = std::forward<Arg>(arg).Key;
    } else if constexpr (std::is_same_v<A, TClass>) {
        result.Kind = TAttributeArgument::akClass;
        result.Class = arg;
    } else if constexpr (std::is_same_v<A, bool>) {
        result.Kind = TAttributeArgument::akBoolean;
        result.Integer = arg;
    } else if constexpr (std::is_integral_v<A>) {
        result.Kind = TAttributeArgument::akInteger;
        result.Integer = static_cast<std::int64_t>(arg);
    } else if constexpr (std::is_floating_point_v<A>) {
        result.Kind = TAttributeArgument::akFloat;
        result.Float = static_cast<double>(arg);
    } else {
        result.Text = std::string(std::forward<Arg>(arg));
    }
    return result;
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
        return ResolveType(pool, arg.Type);
    else if constexpr (std::is_same_v<H, TClass>)
        return arg.Class;
    else if constexpr (std::is_same_v<H, bool>)
        return arg.Integer != 0;
    else if constexpr (std::is_same_v<H, std::int64_t>)
        return arg.Integer;
    else if constexpr (std::is_same_v<H, double>)
        return arg.Float;
    else
        return arg.Text;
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

// A const reference is a const parameter, another reference a var one.
template <class P>
constexpr std::uint64_t FlagBits()
{
    if constexpr (std::is_lvalue_reference_v<P> && std::is_const_v<std::remove_reference_t<P>>)
        return TParamFlags{pfConst}.Bits();
    else if constexpr (std::is_lvalue_reference_v<P>)
        return TParamFlags{pfVar}.Bits();
    else
        return 0;
}

template <class... P>
inline constexpr TParamSpec ParamSpecs[] = {{TypeIdOf<P>(), FlagBits<P>()}...};

template <class R, bool S, class... P>
struct SignatureOf {
    using Result = R;
    static constexpr bool Static = S;
    static constexpr TMethodKind Kind = std::is_void_v<R> ? (S ? mkClassProcedure : mkProcedure)
                                                          : (S ? mkClassFunction : mkFunction);
    static constexpr std::size_t Arity = sizeof...(P);
    static constexpr const TParamSpec* Specs()
    {
        if constexpr (sizeof...(P) == 0)
            return nullptr;
        else
            return ParamSpecs<P...>;
    }
};
template <class F>
struct Signature;

// What a method's signature says, checked against the names given for its
// parameters.
struct TMethodShape {
    TMethodKind Kind;
    bool Static;
    const std::type_info* Result;
    const TParamSpec* Specs;
    std::size_t Arity;
};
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

template <class F, std::size_t Names>
    requires(Signature<F>::Arity == Names)  // one name per parameter
inline constexpr TMethodShape MethodShape = {Signature<F>::Kind, Signature<F>::Static,
                                             TypeIdOf<typename Signature<F>::Result>(), Signature<F>::Specs(),
                                             Signature<F>::Arity};

}  // namespace detail

// A getter's bits, as they travel to the reflection data.
struct TGetterBits {
    std::uintptr_t Words[2];
};

// The arguments that describe a data member: its name, declared type and
// offset.
#define RTTI_FIELD(Class, Member)                                                                       \
    #Member, ::platform::rtti::TypeIdOfV<decltype(Class::Member)>,                                      \
        __builtin_bit_cast(std::ptrdiff_t, &Class::Member)
// A property read by a const getter without parameters: its name, type,
// the reader shared by all getters of its signature, and the getter.
#define RTTI_PROPERTY(Class, Getter)                                                                    \
    #Getter, ::platform::rtti::detail::ResultTypeOf<decltype(&Class::Getter)>,                          \
        &::platform::rtti::detail::ReadGetter<::platform::rtti::detail::RootGetter<decltype(&Class::Getter)>>, \
        __builtin_bit_cast(::platform::rtti::TGetterBits,                                               \
                           static_cast<::platform::rtti::detail::RootGetter<decltype(&Class::Getter)>>(&Class::Getter))
// A method (static ones are class methods) and the names of its
// parameters, as many as it has; an "out x" name declares an out parameter.
#define RTTI_METHOD(Class, Method, ...)                                                                 \
    #Method,                                                                                            \
        &::platform::rtti::detail::MethodShape<decltype(&Class::Method),                                \
                                               std::initializer_list<const char*>{__VA_ARGS__}.size()>, \
        #__VA_ARGS__

// The non-template core of every builder: adds to the type being declared.
class TTypeBuilder {
public:
    TTypeBuilder(TRttiRegistrar& registrar, TRttiType& type) : FRegistrar(&registrar), FType(&type) {}
    explicit TTypeBuilder(TRttiRegistrar& registrar) : FRegistrar(&registrar), FType(nullptr) {}

    // A type declared only inside a source file: not exported by its unit.
    TTypeBuilder& Internal();
    // Known to the data (as a base, a member's type) but not in GetTypes,
    // like a type whose module has no listing of its own.
    TTypeBuilder& Unlisted();

    // Members by name and type key: for synthetic types.
    TTypeBuilder& AddField(std::string_view name, const TTypeKey& type, std::ptrdiff_t offset, TMemberVisibility v = mvPublic);
    TTypeBuilder& AddProperty(std::string_view name, const TTypeKey& type, TMemberVisibility v = mvPublic);
    TTypeBuilder& AddMethod(std::string_view name, TMethodKind kind, bool classMethod, const TTypeKey& returns,
                            std::vector<TParameterInfo> parameters, TMemberVisibility v = mvPublic);

    // A method known by name only ("(basic) procedure").
    TTypeBuilder& BasicMethod(std::string_view name, TMemberVisibility v = mvPublished);
    // Moves the cursor for Attribute to a parameter of the last method.
    TTypeBuilder& Param(std::string_view name);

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
    friend class TRttiRegistrar;
    // The compile-time paths of TClassBuilder.
    void DeclareProperty(std::string_view name, const std::type_info* type, TPropertyReader reader,
                         const void* accessor, std::size_t accessorSize, TMemberVisibility v);
    void DeclareMethod(std::string_view name, TMethodKind kind, bool classMethod, const std::type_info* returns,
                       std::vector<std::string> names, const TParamSpec* specs, TMemberVisibility v);
    void AddAttribute(TAttributeRecord record);

    TRttiRegistrar* FRegistrar;
    TRttiType* FType;
    TRttiObject* FCursor = nullptr;
};

// Members of a class or record, described by the macros above. The
// registrar keeps one builder, which serves the type declared last.
class TClassBuilder : public TTypeBuilder {
public:
    using TTypeBuilder::TTypeBuilder;

    // Take the arguments of RTTI_FIELD, RTTI_PROPERTY and RTTI_METHOD.
    // (Plain pointers keep each call cheap to compile.)
    TClassBuilder& Field(const char* name, const std::type_info* type, std::ptrdiff_t offset,
                         TMemberVisibility v = mvPublic);
    TClassBuilder& Property(const char* name, const std::type_info* type, TPropertyReader reader, TGetterBits getter,
                            TMemberVisibility v = mvPublic);
    TClassBuilder& Method(const char* name, const detail::TMethodShape* shape, const char* names,
                          TMemberVisibility v = mvPublic);

    // A constructor taking P..., one name per parameter.
    template <class... P, std::size_t N>
    TClassBuilder& Constructor(std::string_view name, const char* const (&names)[N], TMemberVisibility v = mvPublic)
    {
        static_assert(sizeof...(P) == N, "one name per parameter");
        DeclareMethod(name, mkConstructor, false, nullptr, {names, names + N}, detail::ParamSpecs<P...>, v);
        return *this;
    }
    TClassBuilder& Constructor(std::string_view name, TMemberVisibility v = mvPublic);
    TClassBuilder& Destructor(std::string_view name = "Destroy", TMemberVisibility v = mvPublic);

    TClassBuilder& Internal() { return static_cast<TClassBuilder&>(TTypeBuilder::Internal()); }
    TClassBuilder& Unlisted() { return static_cast<TClassBuilder&>(TTypeBuilder::Unlisted()); }
    TClassBuilder& BasicMethod(std::string_view name, TMemberVisibility v = mvPublished)
    {
        return static_cast<TClassBuilder&>(TTypeBuilder::BasicMethod(name, v));
    }
    TClassBuilder& Param(std::string_view name) { return static_cast<TClassBuilder&>(TTypeBuilder::Param(name)); }
    template <class A, class... Args>
    TClassBuilder& Attribute(Args&&... args)
    {
        return static_cast<TClassBuilder&>(TTypeBuilder::Attribute<A>(std::forward<Args>(args)...));
    }
};

// Receives the declarations of one unit after another while the shared
// reflection data is built.
class TRttiRegistrar {
public:
    explicit TRttiRegistrar(TRttiPool& pool);

    void BeginUnit(std::string unit) { FUnit = std::move(unit); }

    // Always inlined: no function is generated per registered class.
    template <class C, class Base = void>
    [[gnu::always_inline]] TClassBuilder& Class(const char* name)
    {
        static_assert(std::is_base_of_v<TObject, C>, "classes derive from TObject");
        static_assert(std::is_void_v<Base> || std::is_base_of_v<Base, C>, "Base must be a base of C");
        const std::type_info* base = nullptr;
        if constexpr (!std::is_void_v<Base>)
            base = &typeid(Base);
        return Build(AddClass(name, &typeid(C), base, sizeof(C), &typeid(C), &detail::ReadObject));
    }
    template <class R>
    [[gnu::always_inline]] TClassBuilder& Record(const char* name)
    {
        return Build(AddRecord(name, KeyOf<R>(), sizeof(R)));
    }
    template <class T>
    TTypeBuilder Ordinal(std::string_view name, TTypeKind kind, TOrdType ordType)
    {
        return {*this, AddOrdinal(name, KeyOf<T>(), kind, ordType, &detail::ReadOrdinal<T>)};
    }
    template <class T>
    TTypeBuilder Int64(std::string_view name)
    {
        return {*this, AddInt64(name, KeyOf<T>(), std::is_unsigned_v<T>, &detail::ReadOrdinal<T>)};
    }
    template <class E>
    TTypeBuilder Enumeration(std::string_view name, std::vector<std::string> names)
    {
        return {*this, AddEnumeration(name, KeyOf<E>(), std::move(names), sizeof(E),
                                      &detail::ReadOrdinal<typename detail::Storage<E>::type>)};
    }
    template <class S>
    TTypeBuilder Set(std::string_view name)
    {
        return {*this, AddSet(name, KeyOf<S>(), KeyOf<typename IsSet<S>::Element>(), sizeof(S), &detail::ReadSet<S>)};
    }
    template <class T>
    TTypeBuilder Float(std::string_view name, TFloatType floatType)
    {
        return {*this, AddFloat(name, KeyOf<T>(), floatType, sizeof(T), &detail::ReadFloat<T>)};
    }
    template <class T>
    TTypeBuilder String(std::string_view name, TTypeKind kind)
    {
        return {*this, AddPlain(name, KeyOf<T>(), kind, sizeof(T), &detail::ReadString<T>)};
    }

    // Types by name only, and synthetic types.
    TTypeBuilder NamedFloat(std::string_view name, TFloatType floatType, int size);
    TTypeBuilder Plain(std::string_view name, TTypeKey key, TTypeKind kind, int size, TTypeReader reader);
    TTypeBuilder ClassRef(std::string_view name, TTypeKey key, TTypeKey instanceType);
    TTypeBuilder DynamicClass(std::string_view name, TTypeKey base, int size = 8);
    TTypeBuilder DynamicRecord(std::string_view name, int size);

private:
    friend class TTypeBuilder;
    TClassBuilder& Build(TRttiType& type);
    TRttiType& AddClass(std::string_view name, const std::type_info* key, const std::type_info* base, int size, TClass cls,
                        TTypeReader reader);
    TRttiType& AddClass(std::string_view name, TTypeKey key, TTypeKey base, int size, TClass cls, TTypeReader reader);
    TRttiType& AddRecord(std::string_view name, TTypeKey key, int size);
    TRttiType& AddOrdinal(std::string_view name, TTypeKey key, TTypeKind kind, TOrdType ordType, TTypeReader reader);
    TRttiType& AddInt64(std::string_view name, TTypeKey key, bool isUnsigned, TTypeReader reader);
    TRttiType& AddEnumeration(std::string_view name, TTypeKey key, std::vector<std::string> names, int size,
                              TTypeReader reader);
    TRttiType& AddSet(std::string_view name, TTypeKey key, TTypeKey element, int size, TTypeReader reader);
    TRttiType& AddFloat(std::string_view name, TTypeKey key, TFloatType floatType, int size, TTypeReader reader);
    TRttiType& AddPlain(std::string_view name, TTypeKey key, TTypeKind kind, int size, TTypeReader reader);
    TRttiType& Adopt(TRttiType* type, TTypeKey key, TTypeReader reader);
    template <class T>
    T& Own(T* object);
    void Refer(TTypeKey key, TRttiType** slot);

    TRttiPool& FPool;
    std::string FUnit;
    TClassBuilder FBuilder;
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
