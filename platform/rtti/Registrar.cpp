/*
 * Builds reflection objects into a TRttiPool. Each Add function allocates a type, and Adopt gives
 * it to the pool, indexes it and appends it to the listed types. Builders then add fields,
 * properties and methods to the current type and move a cursor onto the last member, so Param and
 * attributes attach to it. Every type a member refers to, and every base class, is queued as a key
 * with a slot to fill, so a referred type need not be registered yet.
 */
#include "platform/rtti/Pool.h"

#include <algorithm>

namespace platform::rtti {

namespace detail {

TValue ReadVia(const TRttiType* type, const void* address)
{
    // A null type gives an empty TValue instead of a read.
    return type ? type->ReadValue(address) : TValue();
}

TValue ReadClass(const TRttiType* type, const void* address)
{
    // These readers reinterpret the address as their kind's slot layout: a TClass, a raw pointer,
    // or a TObject pointer. ReadAggregate keeps the address itself, so records and spans are read
    // in place.
    return TValue::FromClass(type, *static_cast<const TClass*>(address));
}

TValue ReadPointer(const TRttiType* type, const void* address)
{
    return TValue::FromPointer(type, *static_cast<const void* const*>(address));
}

TValue ReadAggregate(const TRttiType* type, const void* address)
{
    return TValue::FromAddress(type, address);
}

TValue ReadObject(const TRttiType* type, const void* address)
{
    return TValue::FromObject(type, *static_cast<const TObject* const*>(address));
}

TValue ReadSigned(const TRttiType* type, std::int64_t value)
{
    // The ordinal readers take the already loaded value rather than an address.
    return TValue::FromOrdinal(type, value);
}

TValue ReadUnsigned(const TRttiType* type, std::uint64_t value)
{
    return TValue::FromUnsigned(type, value);
}

}  // namespace detail

// --- types ----------------------------------------------------------------------

// The pool owns every reflection object from the moment it is made.
template <class T>
T& TRttiRegistrar::Own(T* object)
{
    // The object is wrapped before push_back, so it is freed if push_back throws.
    std::unique_ptr<T> owned(object);
    FPool.FObjects.push_back(std::move(owned));
    object->FPool = &FPool;
    return *object;
}

void TRttiRegistrar::Refer(TTypeKey key, TRttiType** slot)
{
    // An empty key queues nothing and leaves the slot as the object constructed it.
    if (!key.Empty())
        FPool.FPending.emplace_back(std::move(key), slot);
}

TRttiType& TRttiRegistrar::Adopt(TRttiType* type, TTypeKey key, TTypeReader reader)
{
    TRttiType& ref = Own(type);
    ref.FUnit = FUnit;
    ref.FReader = reader;
    // A type_info key indexes FByInfo, a name key FByName, and a repeat of either throws. The pool
    // already owns the type then, so it is not leaked.
    const bool fresh = key.Info ? FPool.FByInfo.emplace(std::type_index(*key.Info), &ref).second
                                : FPool.FByName.emplace(key.Name, &ref).second;
    if (!fresh)
        throw ERttiError("The type " + ref.Name() + " is registered twice");
    // Also indexed by name without replacing an earlier entry. A class registered after a
    // same-named dynamic class keeps the dynamic one in FByName, while the reverse order throws in
    // the name-keyed Adopt.
    if (key.Info)
        FPool.FByName.emplace(ref.Name(), &ref);  // by name too, the first of a name wins
    // A clashing qualified name is ignored silently and never throws.
    FPool.FByQualifiedName.emplace(ref.QualifiedName(), &ref);
    FPool.FTypes.push_back(&ref);
    return ref;
}

TRttiType& TRttiRegistrar::AddClass(std::string_view name, const std::type_info* key, const std::type_info* base, int size,
                                    TClass cls, TTypeReader reader)
{
    return AddClass(name, TTypeKey{key, {}}, TTypeKey{base, {}}, size, cls, reader);
}

TRttiType& TRttiRegistrar::AddClass(std::string_view name, TTypeKey key, TTypeKey base, int size, TClass cls,
                                    TTypeReader reader)
{
    // The raw pointer keeps the derived type, which Adopt's TRttiType& result loses, for the
    // pending base entry.
    auto type = (new TRttiInstanceType(std::string(name), size, cls));
    TRttiInstanceType* raw = type;
    TRttiType& ref = Adopt(type, std::move(key), reader);
    if (!base.Empty())
        FPool.FPendingBases.emplace_back(std::move(base), raw);
    return ref;
}

TRttiType& TRttiRegistrar::AddRecord(std::string_view name, TTypeKey key, int size)
{
    return Adopt((new TRttiRecordType(std::string(name), size)), std::move(key),
                 &detail::ReadAggregate);
}

TRttiType& TRttiRegistrar::AddOrdinal(std::string_view name, TTypeKey key, TTypeKind kind, TOrdType ordType,
                                      TTypeReader reader)
{
    // Indexed by the TOrdType value in the order otSByte to otULong. For example, otUWord picks
    // index 3 and gives 0 to 65535.
    static constexpr std::int64_t Min[] = {INT8_MIN, 0, INT16_MIN, 0, INT32_MIN, 0};
    static constexpr std::int64_t Max[] = {INT8_MAX, UINT8_MAX, INT16_MAX, UINT16_MAX, INT32_MAX, UINT32_MAX};
    return Adopt(new TRttiOrdinalType(std::string(name), kind, ordType, Min[ordType], Max[ordType]), std::move(key),
                 reader);
}

TRttiType& TRttiRegistrar::AddInt64(std::string_view name, TTypeKey key, bool isUnsigned, TTypeReader reader)
{
    return Adopt((new TRttiInt64Type(std::string(name), isUnsigned)), std::move(key), reader);
}

TRttiType& TRttiRegistrar::AddEnumeration(std::string_view name, TTypeKey key, std::vector<std::string> names, int size,
                                          TTypeReader reader)
{
    auto type = (new TRttiEnumerationType(std::string(name), std::move(names)));
    // The enumeration constructor takes no size, so it is set before Adopt.
    type->FSize = size;
    return Adopt(type, std::move(key), reader);
}

TRttiType& TRttiRegistrar::AddSet(std::string_view name, TTypeKey key, TTypeKey element, int size, TTypeReader reader)
{
    auto type = (new TRttiSetType(std::string(name), size));
    // The type is heap-allocated and never moves, so the slot address stays valid after the pool
    // takes it.
    TRttiType** slot = &type->FElement;
    TRttiType& ref = Adopt(type, std::move(key), reader);
    Refer(std::move(element), slot);
    return ref;
}

TRttiType& TRttiRegistrar::AddFloat(std::string_view name, TTypeKey key, TFloatType floatType, int size,
                                    TTypeReader reader)
{
    return Adopt((new TRttiFloatType(std::string(name), floatType, size)), std::move(key),
                 reader);
}

TRttiType& TRttiRegistrar::AddPlain(std::string_view name, TTypeKey key, TTypeKind kind, int size, TTypeReader reader)
{
    return Adopt((new TRttiPlainType(std::string(name), kind, size)), std::move(key), reader);
}

TTypeBuilder TRttiRegistrar::NamedFloat(std::string_view name, TFloatType floatType, int size)
{
    return {*this, AddFloat(name, KeyNamed(std::string(name)), floatType, size, nullptr)};
}

TTypeBuilder TRttiRegistrar::Plain(std::string_view name, TTypeKey key, TTypeKind kind, int size, TTypeReader reader)
{
    // An empty key is replaced by a key on the type's name.
    if (key.Empty())
        key = KeyNamed(std::string(name));
    return {*this, AddPlain(name, std::move(key), kind, size, reader)};
}

TTypeBuilder TRttiRegistrar::ClassRef(std::string_view name, TTypeKey key, TTypeKey instanceType)
{
    auto type = (new TRttiClassRefType(std::string(name)));
    TRttiType** slot = &type->FInstance;
    TRttiType& ref = Adopt(type, std::move(key), &detail::ReadClass);
    Refer(std::move(instanceType), slot);
    return {*this, ref};
}

TTypeBuilder TRttiRegistrar::DynamicClass(std::string_view name, TTypeKey base, int size)
{
    // A dynamic class has no C++ class, so it is keyed by name and has no class reference and no
    // reader.
    return {*this, AddClass(name, KeyNamed(std::string(name)), std::move(base), size, nullptr, nullptr)};
}

TTypeBuilder TRttiRegistrar::DynamicRecord(std::string_view name, int size)
{
    return {*this, AddRecord(name, KeyNamed(std::string(name)), size)};
}

// --- members ----------------------------------------------------------------------

TRttiRegistrar::TRttiRegistrar(TRttiPool& pool) : FPool(pool), FBuilder(*this)
{
}

TClassBuilder& TRttiRegistrar::Build(TRttiType& type)
{
    // One builder is reused for every type. Resetting the cursor makes attributes attach to the
    // new type until a member is added.
    FBuilder.FType = &type;
    FBuilder.FCursor = nullptr;
    return FBuilder;
}

TTypeBuilder& TTypeBuilder::Internal()
{
    // The type stays listed and found; only its public flag changes.
    FType->FPublic = false;
    return *this;
}

TTypeBuilder& TTypeBuilder::Unlisted()
{
    auto& listed = FRegistrar->FPool.FTypes;
    // Erase-remove takes the type off FTypes only; the maps and FObjects still hold it, so lookups
    // by key or name still work.
    listed.erase(std::remove(listed.begin(), listed.end(), FType), listed.end());
    FRegistrar->FPool.FUnlisted.push_back(FType);
    return *this;
}

TTypeBuilder& TTypeBuilder::AddField(std::string_view name, const TTypeKey& type, std::ptrdiff_t offset,
                                     TMemberVisibility v)
{
    auto& field = FRegistrar->Own((new TRttiField(std::string(name), v, offset)));
    field.FParent = FType;
    // The member's type slot is queued to be filled later from the key.
    FRegistrar->Refer(type, &field.FType);
    FType->FFields.push_back(&field);
    FCursor = &field;
    return *this;
}

TTypeBuilder& TTypeBuilder::AddProperty(std::string_view name, const TTypeKey& type, TMemberVisibility v)
{
    auto& property = FRegistrar->Own((new TRttiProperty(std::string(name), v)));
    property.FParent = FType;
    FRegistrar->Refer(type, &property.FType);
    FType->FProperties.push_back(&property);
    FCursor = &property;
    return *this;
}

void TTypeBuilder::DeclareProperty(std::string_view name, const std::type_info* type, TPropertyReader reader,
                                   const void* accessor, std::size_t accessorSize, TMemberVisibility v)
{
    // The getter is copied as raw bytes into a fixed buffer. The size check comes first, so an
    // oversize getter leaves no half-built property.
    if (accessorSize > sizeof(TRttiProperty::FAccessor))
        throw ERttiError("The accessor of property " + std::string(name) + " does not fit");
    AddProperty(name, TTypeKey{type, {}}, v);
    // AddProperty has just moved the cursor to the new property, so this cast cannot pick another
    // member.
    auto& property = static_cast<TRttiProperty&>(*FCursor);
    property.FReader = reader;
    if (accessorSize)
        std::memcpy(property.FAccessor, accessor, accessorSize);
}

TTypeBuilder& TTypeBuilder::AddMethod(std::string_view name, TMethodKind kind, bool classMethod, const TTypeKey& returns,
                                      std::vector<TParameterInfo> parameters, TMemberVisibility v)
{
    auto& method = FRegistrar->Own(
        (new TRttiMethod(std::string(name), v, kind, classMethod, true)));
    method.FParent = FType;
    // A method returns a value only when a return key is given.
    method.FReturns = !returns.Empty();
    FRegistrar->Refer(returns, &method.FReturnType);
    method.FParameters.reserve(parameters.size());
    for (TParameterInfo& info : parameters) {
        std::string paramName = std::move(info.Name);
        TParamFlags flags = info.Flags;
        // A name written "out x" declares an out parameter.
        if (paramName.starts_with("out ")) {
            paramName.erase(0, 4);
            flags = TParamFlags{pfOut};
        }
        auto& parameter = FRegistrar->Own((new TRttiParameter(std::move(paramName), flags)));
        parameter.FParent = &method;
        FRegistrar->Refer(std::move(info.Type), &parameter.FType);
        method.FParameters.push_back(&parameter);
    }
    FType->FMethods.push_back(&method);
    FCursor = &method;
    return *this;
}

void TTypeBuilder::DeclareMethod(std::string_view name, TMethodKind kind, bool classMethod, const std::type_info* returns,
                                 std::vector<std::string> names, const TParamSpec* specs, TMemberVisibility v)
{
    std::vector<TParameterInfo> parameters;
    parameters.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Flag bits from the spec are copied one by one up to pfResult, and higher bits are
        // ignored.
        TParamFlags flags;
        for (unsigned bit = 0; bit <= pfResult; ++bit)
            if (specs[i].Flags & (std::uint64_t{1} << bit))
                flags.Include(static_cast<TParamFlag>(bit));
        parameters.push_back({std::move(names[i]), flags, TTypeKey{specs[i].Type, {}}});
    }
    AddMethod(name, kind, classMethod, TTypeKey{returns, {}}, std::move(parameters), v);
}

TClassBuilder& TClassBuilder::Field(const char* name, const std::type_info* type, std::ptrdiff_t offset,
                                    TMemberVisibility v)
{
    AddField(name, TTypeKey{type, {}}, offset, v);
    return *this;
}

TClassBuilder& TClassBuilder::Property(const char* name, const std::type_info* type, TPropertyReader reader,
                                       TGetterBits getter, TMemberVisibility v)
{
    DeclareProperty(name, type, reader, &getter, sizeof getter, v);
    return *this;
}

namespace {

// The names of RTTI_METHOD arrive as the text of the macro's arguments:
// quoted names separated by commas.
std::vector<std::string> QuotedNames(std::string_view text)
{
    std::vector<std::string> names;
    // Each pair of quotes yields one name, and a lone quote at the end stops the scan. For the
    // text "Index", "S", the first pair gives Index, scanning resumes after it, and the second
    // gives S.
    for (std::size_t at = text.find('"'); at != std::string_view::npos; at = text.find('"', at)) {
        const std::size_t end = text.find('"', at + 1);
        if (end == std::string_view::npos)
            break;
        names.emplace_back(text.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return names;
}

}  // namespace

TClassBuilder& TClassBuilder::Method(const char* name, const detail::TMethodShape* shape, const char* names,
                                     TMemberVisibility v)
{
    std::vector<std::string> parameterNames = QuotedNames(names);
    // An argument-less method such as ClassName has arity 0 and no quoted names, so the counts
    // match.
    if (parameterNames.size() != shape->Arity)
        throw ERttiError(std::string("The method ") + name + " needs one name per parameter");
    DeclareMethod(name, shape->Kind, shape->Static, shape->Result, std::move(parameterNames), shape->Specs, v);
    return *this;
}

TClassBuilder& TClassBuilder::Constructor(std::string_view name, TMemberVisibility v)
{
    DeclareMethod(name, mkConstructor, false, nullptr, {}, nullptr, v);
    return *this;
}

TClassBuilder& TClassBuilder::Destructor(std::string_view name, TMemberVisibility v)
{
    DeclareMethod(name, mkDestructor, false, nullptr, {}, nullptr, v);
    return *this;
}

TTypeBuilder& TTypeBuilder::BasicMethod(std::string_view name, TMemberVisibility v)
{
    // Unlike AddMethod, no return type or parameters are recorded, and false is passed where
    // AddMethod passes true.
    auto& method = FRegistrar->Own(
        (new TRttiMethod(std::string(name), v, mkProcedure, false, false)));
    method.FParent = FType;
    FType->FMethods.push_back(&method);
    FCursor = &method;
    return *this;
}

TTypeBuilder& TTypeBuilder::Param(std::string_view name)
{
    // After one Param call, the cursor is a parameter, so its parent method is searched. This lets
    // consecutive Param calls select sibling parameters.
    auto* method = dynamic_cast<TRttiMethod*>(FCursor);
    if (!method && FCursor)
        method = dynamic_cast<TRttiMethod*>(FCursor->Parent());
    if (method) {
        for (TRttiParameter* parameter : method->FParameters) {
            if (parameter->Name() == name) {
                FCursor = parameter;
                return *this;
            }
        }
    }
    // Also reached when the cursor is a field, a property or nothing.
    throw ERttiError("No parameter " + std::string(name) + " declared just before in " + FType->Name());
}

void TTypeBuilder::AddAttribute(TAttributeRecord record)
{
    // Attributes go to the member under the cursor, or to the type when no member has been added
    // since Build.
    TRttiObject* target = FCursor ? FCursor : FType;
    if (!target->FAttributeData)
        target->FAttributeData = new TRttiObject::TAttributeData();
    target->FAttributeData->Records.push_back(std::move(record));
}

}  // namespace platform::rtti
