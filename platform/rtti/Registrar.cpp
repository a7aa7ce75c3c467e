#include "platform/rtti/Pool.h"

#include <algorithm>

namespace platform::rtti {

namespace detail {

TValue ReadVia(const TRttiType* type, const void* address)
{
    return type ? type->ReadValue(address) : TValue();
}

TValue ReadClass(const TRttiType* type, const void* address)
{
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

}  // namespace detail

// --- types ----------------------------------------------------------------------

template <class T>
T& TRttiRegistrar::Own(std::unique_ptr<T> object)
{
    T& ref = *object;
    ref.FPool = &FPool;
    FPool.FObjects.push_back(std::move(object));
    return ref;
}

void TRttiRegistrar::Refer(TTypeKey key, TRttiType** slot)
{
    if (!key.Empty())
        FPool.FPending.emplace_back(std::move(key), slot);
}

TRttiType& TRttiRegistrar::Adopt(std::unique_ptr<TRttiType> type, TTypeKey key, TTypeReader reader)
{
    TRttiType& ref = Own(std::move(type));
    ref.FUnit = FUnit;
    ref.FReader = reader;
    const bool fresh = key.Info ? FPool.FByInfo.emplace(std::type_index(*key.Info), &ref).second
                                : FPool.FByName.emplace(key.Name, &ref).second;
    if (!fresh)
        throw ERttiError("The type " + ref.Name() + " is registered twice");
    if (key.Info)
        FPool.FByName.emplace(ref.Name(), &ref);  // by name too, the first of a name wins
    FPool.FByQualifiedName.emplace(ref.QualifiedName(), &ref);
    FPool.FTypes.push_back(&ref);
    return ref;
}

TRttiType& TRttiRegistrar::AddClass(std::string name, TTypeKey key, TTypeKey base, int size, TClass cls,
                                    TTypeReader reader)
{
    auto type = std::unique_ptr<TRttiInstanceType>(new TRttiInstanceType(std::move(name), size, cls));
    TRttiInstanceType* raw = type.get();
    TRttiType& ref = Adopt(std::move(type), std::move(key), reader);
    if (!base.Empty())
        FPool.FPendingBases.emplace_back(std::move(base), raw);
    return ref;
}

TRttiType& TRttiRegistrar::AddRecord(std::string name, TTypeKey key, int size)
{
    return Adopt(std::unique_ptr<TRttiType>(new TRttiRecordType(std::move(name), size)), std::move(key),
                 &detail::ReadAggregate);
}

TRttiType& TRttiRegistrar::AddOrdinal(std::string name, TTypeKey key, TTypeKind kind, TOrdType ordType, bool isUnsigned,
                                      TTypeReader reader)
{
    static constexpr std::int64_t Min[] = {INT8_MIN, 0, INT16_MIN, 0, INT32_MIN, 0};
    static constexpr std::int64_t Max[] = {INT8_MAX, UINT8_MAX, INT16_MAX, UINT16_MAX, INT32_MAX, UINT32_MAX};
    (void)isUnsigned;
    return Adopt(std::unique_ptr<TRttiType>(new TRttiOrdinalType(std::move(name), kind, ordType, Min[ordType], Max[ordType])),
                 std::move(key), reader);
}

TRttiType& TRttiRegistrar::AddInt64(std::string name, TTypeKey key, bool isUnsigned, TTypeReader reader)
{
    return Adopt(std::unique_ptr<TRttiType>(new TRttiInt64Type(std::move(name), isUnsigned)), std::move(key), reader);
}

TRttiType& TRttiRegistrar::AddEnumeration(std::string name, TTypeKey key, std::vector<std::string> names, int size,
                                          TTypeReader reader)
{
    auto type = std::unique_ptr<TRttiType>(new TRttiEnumerationType(std::move(name), std::move(names)));
    type->FSize = size;
    return Adopt(std::move(type), std::move(key), reader);
}

TRttiType& TRttiRegistrar::AddSet(std::string name, TTypeKey key, TTypeKey element, int size, TTypeReader reader)
{
    auto type = std::unique_ptr<TRttiSetType>(new TRttiSetType(std::move(name), size));
    TRttiType** slot = &type->FElement;
    TRttiType& ref = Adopt(std::move(type), std::move(key), reader);
    Refer(std::move(element), slot);
    return ref;
}

TRttiType& TRttiRegistrar::AddFloat(std::string name, TTypeKey key, TFloatType floatType, int size, TTypeReader reader)
{
    return Adopt(std::unique_ptr<TRttiType>(new TRttiFloatType(std::move(name), floatType, size)), std::move(key), reader);
}

TRttiType& TRttiRegistrar::AddPlain(std::string name, TTypeKey key, TTypeKind kind, int size, TTypeReader reader)
{
    return Adopt(std::unique_ptr<TRttiType>(new TRttiPlainType(std::move(name), kind, size)), std::move(key), reader);
}

TTypeBuilder TRttiRegistrar::NamedFloat(std::string name, TFloatType floatType, int size)
{
    TTypeKey key = KeyNamed(name);
    return {*this, AddFloat(std::move(name), std::move(key), floatType, size, nullptr)};
}

TTypeBuilder TRttiRegistrar::Plain(std::string name, TTypeKey key, TTypeKind kind, int size, TTypeReader reader)
{
    if (key.Empty())
        key = KeyNamed(name);
    return {*this, AddPlain(std::move(name), std::move(key), kind, size, reader)};
}

TTypeBuilder TRttiRegistrar::ClassRef(std::string name, TTypeKey key, TTypeKey instanceType)
{
    auto type = std::unique_ptr<TRttiClassRefType>(new TRttiClassRefType(std::move(name)));
    TRttiType** slot = &type->FInstance;
    TRttiType& ref = Adopt(std::move(type), std::move(key), &detail::ReadClass);
    Refer(std::move(instanceType), slot);
    return {*this, ref};
}

TTypeBuilder TRttiRegistrar::DynamicClass(std::string name, TTypeKey base, int size)
{
    TTypeKey key = KeyNamed(name);
    return {*this, AddClass(std::move(name), std::move(key), std::move(base), size, nullptr, nullptr)};
}

TTypeBuilder TRttiRegistrar::DynamicRecord(std::string name, int size)
{
    TTypeKey key = KeyNamed(name);
    return {*this, AddRecord(std::move(name), std::move(key), size)};
}

// --- members ----------------------------------------------------------------------

TTypeBuilder& TTypeBuilder::Internal()
{
    FType.FPublic = false;
    return *this;
}

TTypeBuilder& TTypeBuilder::Unlisted()
{
    auto& listed = FRegistrar.FPool.FTypes;
    listed.erase(std::remove(listed.begin(), listed.end(), &FType), listed.end());
    FRegistrar.FPool.FUnlisted.push_back(&FType);
    return *this;
}

TTypeBuilder& TTypeBuilder::AddField(std::string name, TTypeKey type, std::ptrdiff_t offset, TMemberVisibility v)
{
    auto& field = FRegistrar.Own(std::unique_ptr<TRttiField>(new TRttiField(std::move(name), v, offset)));
    field.FParent = &FType;
    FRegistrar.Refer(std::move(type), &field.FType);
    FType.FFields.push_back(&field);
    FCursor = &field;
    return *this;
}

TTypeBuilder& TTypeBuilder::AddProperty(std::string name, TTypeKey type, TPropertyReader reader, const void* accessor,
                                        std::size_t accessorSize, TMemberVisibility v)
{
    if (accessorSize > sizeof(TRttiProperty::FAccessor))
        throw ERttiError("The accessor of property " + name + " does not fit");
    auto& property = FRegistrar.Own(std::unique_ptr<TRttiProperty>(new TRttiProperty(std::move(name), v)));
    property.FParent = &FType;
    property.FReader = reader;
    if (accessorSize)
        std::memcpy(property.FAccessor, accessor, accessorSize);
    FRegistrar.Refer(std::move(type), &property.FType);
    FType.FProperties.push_back(&property);
    FCursor = &property;
    return *this;
}

TTypeBuilder& TTypeBuilder::AddMethod(std::string name, TMethodKind kind, bool classMethod, TTypeKey returns,
                                      std::vector<TParameterInfo> parameters, TMemberVisibility v)
{
    auto& method = FRegistrar.Own(std::unique_ptr<TRttiMethod>(new TRttiMethod(std::move(name), v, kind, classMethod, true)));
    method.FParent = &FType;
    method.FReturns = !returns.Empty();
    FRegistrar.Refer(std::move(returns), &method.FReturnType);
    method.FParameters.reserve(parameters.size());
    for (TParameterInfo& info : parameters) {
        std::string paramName = std::move(info.Name);
        TParamFlags flags = info.Flags;
        // A name written "out x" declares an out parameter.
        if (paramName.starts_with("out ")) {
            paramName.erase(0, 4);
            flags = TParamFlags{pfOut};
        }
        auto& parameter = FRegistrar.Own(std::unique_ptr<TRttiParameter>(new TRttiParameter(std::move(paramName), flags)));
        parameter.FParent = &method;
        FRegistrar.Refer(std::move(info.Type), &parameter.FType);
        method.FParameters.push_back(&parameter);
    }
    FType.FMethods.push_back(&method);
    FCursor = &method;
    return *this;
}

TTypeBuilder& TTypeBuilder::BasicMethod(std::string name, TMemberVisibility v)
{
    auto& method = FRegistrar.Own(std::unique_ptr<TRttiMethod>(new TRttiMethod(std::move(name), v, mkProcedure, false, false)));
    method.FParent = &FType;
    FType.FMethods.push_back(&method);
    FCursor = &method;
    return *this;
}

TTypeBuilder& TTypeBuilder::Param(const std::string& name)
{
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
    throw ERttiError("No parameter " + name + " declared just before in " + FType.Name());
}

void TTypeBuilder::AddAttribute(TAttributeRecord record)
{
    TRttiObject* target = FCursor ? FCursor : &FType;
    if (!target->FAttributeData)
        target->FAttributeData = std::make_unique<TRttiObject::TAttributeData>();
    target->FAttributeData->Records.push_back(std::move(record));
}

}  // namespace platform::rtti
