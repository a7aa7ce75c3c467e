// The facility's own units: what every program's reflection data lists
// before the program's own types.

#include "platform/rtti/Classes.h"
#include "platform/rtti/Registrar.h"

namespace platform::rtti {

namespace {

using TTypeArray = std::span<TRttiType* const>;
using TFieldArray = std::span<TRttiField* const>;
using TPropertyArray = std::span<TRttiProperty* const>;
using TMethodArray = std::span<TRttiMethod* const>;
using TParameterArray = std::span<TRttiParameter* const>;
using TAttributeArray = std::span<TCustomAttribute* const>;
using TNameArray = std::span<const std::string>;

// The reflection classes describe themselves: a browser that selects any
// reflection object lists these properties with their current values.
void RegisterReflectionClasses(TRttiRegistrar& r)
{
    r.Class<TRttiObject, TObject>("TRttiObject")
        .Method("GetAttributes", &TRttiObject::GetAttributes)
        .Property("Handle", &TRttiObject::Handle)
        .Property("Parent", &TRttiObject::Parent);
    r.Class<TRttiNamedObject, TRttiObject>("TRttiNamedObject").Property("Name", &TRttiNamedObject::Name);
    r.Class<TRttiType, TRttiNamedObject>("TRttiType")
        .Method("GetFields", &TRttiType::GetFields)
        .Method("GetProperties", &TRttiType::GetProperties)
        .Method("GetMethods", &TRttiType::GetMethods)
        .Method("GetDeclaredFields", &TRttiType::GetDeclaredFields)
        .Method("GetDeclaredProperties", &TRttiType::GetDeclaredProperties)
        .Method("GetDeclaredMethods", &TRttiType::GetDeclaredMethods)
        .Property("TypeKind", &TRttiType::TypeKind)
        .Property("TypeSize", &TRttiType::TypeSize)
        .Property("QualifiedName", &TRttiType::QualifiedName)
        .Property("IsPublicType", &TRttiType::IsPublicType)
        .Property("IsOrdinal", &TRttiType::IsOrdinal)
        .Property("IsInstance", &TRttiType::IsInstance)
        .Property("IsRecord", &TRttiType::IsRecord)
        .Property("IsSet", &TRttiType::IsSet)
        .Property("AsInstance", &TRttiType::AsInstance)
        .Property("AsRecord", &TRttiType::AsRecord)
        .Property("AsOrdinal", &TRttiType::AsOrdinal)
        .Property("AsSet", &TRttiType::AsSet);
    r.Class<TRttiInstanceType, TRttiType>("TRttiInstanceType")
        .Property("BaseType", &TRttiInstanceType::BaseType)
        .Property("MetaclassType", &TRttiInstanceType::MetaclassType)
        .Property("DeclaringUnitName", &TRttiInstanceType::DeclaringUnitName);
    r.Class<TRttiRecordType, TRttiType>("TRttiRecordType");
    r.Class<TRttiOrdinalType, TRttiType>("TRttiOrdinalType")
        .Property("OrdType", &TRttiOrdinalType::OrdType)
        .Property("MinValue", &TRttiOrdinalType::MinValue)
        .Property("MaxValue", &TRttiOrdinalType::MaxValue);
    r.Class<TRttiEnumerationType, TRttiOrdinalType>("TRttiEnumerationType")
        .Method("GetNames", &TRttiEnumerationType::GetNames)
        .Method("NameOf", &TRttiEnumerationType::NameOf, {"Value"});
    r.Class<TRttiSetType, TRttiType>("TRttiSetType").Property("ElementType", &TRttiSetType::ElementType);
    r.Class<TRttiInt64Type, TRttiType>("TRttiInt64Type")
        .Property("IsUnsigned", &TRttiInt64Type::IsUnsigned)
        .Property("MinValue", &TRttiInt64Type::MinValue)
        .Property("MaxValue", &TRttiInt64Type::MaxValue);
    r.Class<TRttiFloatType, TRttiType>("TRttiFloatType").Property("FloatType", &TRttiFloatType::FloatType);
    r.Class<TRttiClassRefType, TRttiType>("TRttiClassRefType").Property("InstanceType", &TRttiClassRefType::InstanceType);
    r.Class<TRttiPlainType, TRttiType>("TRttiPlainType");
    r.Class<TRttiMember, TRttiNamedObject>("TRttiMember").Property("Visibility", &TRttiMember::Visibility);
    r.Class<TRttiField, TRttiMember>("TRttiField")
        .Method("GetValue", &TRttiField::GetValue, {"Instance"})
        .Property("FieldType", &TRttiField::FieldType)
        .Property("Offset", &TRttiField::Offset);
    r.Class<TRttiProperty, TRttiMember>("TRttiProperty")
        .Method("GetValue", &TRttiProperty::GetValue, {"Instance"})
        .Property("PropertyType", &TRttiProperty::PropertyType)
        .Property("IsReadable", &TRttiProperty::IsReadable)
        .Property("IsWritable", &TRttiProperty::IsWritable);
    r.Class<TRttiMethod, TRttiMember>("TRttiMethod")
        .Method("GetParameters", &TRttiMethod::GetParameters)
        .Property("MethodKind", &TRttiMethod::MethodKind)
        .Property("IsConstructor", &TRttiMethod::IsConstructor)
        .Property("IsDestructor", &TRttiMethod::IsDestructor)
        .Property("IsClassMethod", &TRttiMethod::IsClassMethod)
        .Property("IsStatic", &TRttiMethod::IsStatic)
        .Property("HasExtendedInfo", &TRttiMethod::HasExtendedInfo)
        .Property("ReturnType", &TRttiMethod::ReturnType);
    r.Class<TRttiParameter, TRttiNamedObject>("TRttiParameter")
        .Property("Flags", &TRttiParameter::Flags)
        .Property("ParamType", &TRttiParameter::ParamType);
}

void RegisterBaseClasses(TRttiRegistrar& r)
{
    r.Class<TObject>("TObject")
        .Constructor("Create")
        .Destructor("Destroy")
        .Method("ClassName", &TObject::ClassName)
        .Method("ClassType", &TObject::ClassType)
        .Method("ToString", &TObject::ToString);
    r.Class<TCustomAttribute, TObject>("TCustomAttribute").Constructor("Create");
    r.Class<Exception, TObject>("Exception")
        .Constructor<std::string>("Create", {"Msg"})
        .Property("Message", &Exception::Message);
    r.Class<EInvalidCast, Exception>("EInvalidCast");
    r.Class<EInOutError, Exception>("EInOutError");
    r.Class<ERttiError, Exception>("ERttiError");
    r.Class<EListError, Exception>("EListError");
}

void RegisterLists(TRttiRegistrar& r)
{
    r.Class<TPersistent, TObject>("TPersistent").Method("Assign", &TPersistent::Assign, {"Source"});
    r.Class<TStrings, TPersistent>("TStrings")
        .Method("Add", &TStrings::Add, {"S"})
        .Method("Get", &TStrings::Get, {"Index"})
        .Method("Clear", &TStrings::Clear)
        .Property("Count", &TStrings::Count)
        .Property("Text", &TStrings::Text);
    r.Class<TStringList, TStrings>("TStringList").Constructor("Create");
}

void RegisterBasicTypes(TRttiRegistrar& r)
{
    r.Ordinal<std::int8_t>("ShortInt", tkInteger, otSByte);
    r.Ordinal<std::uint8_t>("Byte", tkInteger, otUByte);
    r.Ordinal<std::int16_t>("SmallInt", tkInteger, otSWord);
    r.Ordinal<std::uint16_t>("Word", tkInteger, otUWord);
    r.Ordinal<std::int32_t>("Integer", tkInteger, otSLong);
    r.Ordinal<std::uint32_t>("Cardinal", tkInteger, otULong);
    r.Int64<std::int64_t>("Int64");
    r.Int64<std::uint64_t>("UInt64");
    r.Ordinal<char>("AnsiChar", tkChar, otUByte);
    r.Ordinal<char16_t>("Char", tkWChar, otUWord);
    r.Enumeration<bool>("Boolean", {"False", "True"});
    r.Float<float>("Single", ftSingle);
    r.Float<double>("Double", ftDouble);
    r.Float<long double>("Extended", ftExtended);
    r.NamedFloat("Comp", ftComp, 8);
    r.NamedFloat("Currency", ftCurr, 8);
    r.NamedFloat("TDateTime", ftDouble, 8);
    r.String<std::string>("string", tkUString);
    r.String<AnsiString>("AnsiString", tkLString);
    r.ClassRef("TClass", KeyOf<TClass>(), KeyOf<TObject*>());
    r.Plain("Pointer", KeyOf<const void*>(), tkPointer, sizeof(void*), &detail::ReadPointer);
    r.Plain("Variant", {}, tkVariant, 16, nullptr);
}

void RegisterReflectionEnumerations(TRttiRegistrar& r)
{
    r.Enumeration<TTypeKind>("TTypeKind",
        {"tkUnknown", "tkInteger", "tkChar", "tkEnumeration", "tkFloat", "tkString", "tkSet", "tkClass", "tkMethod",
         "tkWChar", "tkLString", "tkWString", "tkVariant", "tkArray", "tkRecord", "tkInterface", "tkInt64", "tkDynArray",
         "tkUString", "tkClassRef", "tkPointer", "tkProcedure"});
    r.Enumeration<TOrdType>("TOrdType", {"otSByte", "otUByte", "otSWord", "otUWord", "otSLong", "otULong"});
    r.Enumeration<TFloatType>("TFloatType", {"ftSingle", "ftDouble", "ftExtended", "ftComp", "ftCurr"});
    r.Enumeration<TMemberVisibility>("TMemberVisibility", {"mvPrivate", "mvProtected", "mvPublic", "mvPublished"});
    r.Enumeration<TMethodKind>("TMethodKind", {"mkProcedure", "mkFunction", "mkConstructor", "mkDestructor",
                                               "mkClassProcedure", "mkClassFunction"});
    r.Enumeration<TParamFlag>("TParamFlag", {"pfVar", "pfConst", "pfArray", "pfAddress", "pfReference", "pfOut", "pfResult"});
    r.Set<TParamFlags>("TParamFlags");
    const auto array = [&r](const char* name, TTypeKey key) {
        r.Plain(name, std::move(key), tkDynArray, sizeof(TTypeArray), &detail::ReadAggregate);
    };
    array("TArray<TRttiType>", KeyOf<TTypeArray>());
    array("TArray<TRttiField>", KeyOf<TFieldArray>());
    array("TArray<TRttiProperty>", KeyOf<TPropertyArray>());
    array("TArray<TRttiMethod>", KeyOf<TMethodArray>());
    array("TArray<TRttiParameter>", KeyOf<TParameterArray>());
    array("TArray<TCustomAttribute>", KeyOf<TAttributeArray>());
    array("TArray<string>", KeyOf<TNameArray>());
}

void RegisterRecords(TRttiRegistrar& r)
{
    r.Record<TPoint>("TPoint").Field("X", &TPoint::X).Field("Y", &TPoint::Y);
    r.Record<TRect>("TRect")
        .Field("Left", &TRect::Left)
        .Field("Top", &TRect::Top)
        .Field("Right", &TRect::Right)
        .Field("Bottom", &TRect::Bottom);
    r.Record<TValue>("TValue")
        .Method("IsEmpty", &TValue::IsEmpty)
        .Method("Kind", &TValue::Kind)
        .Method("ToString", &TValue::ToString);
    r.Record<TRttiContext>("TRttiContext")
        .Method("GetTypes", &TRttiContext::GetTypes)
        .Method("GetType", static_cast<TRttiType* (TRttiContext::*)(TClass) const>(&TRttiContext::GetType), {"AClass"})
        .Method("FindType", &TRttiContext::FindType, {"AQualifiedName"})
        .Method("Free", &TRttiContext::Free);
}

}  // namespace

std::vector<TUnitEntry> CoreUnits()
{
    return {
        {"Reflection", RegisterReflectionClasses},
        {"Base", RegisterBaseClasses},
        {"Lists", RegisterLists},
        {"Base", RegisterBasicTypes},
        {"Reflection", RegisterReflectionEnumerations},
        {"Geometry", RegisterRecords},
    };
}

}  // namespace platform::rtti
