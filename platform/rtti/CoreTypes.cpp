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
RTTI_REGISTRATION void RegisterReflectionClasses(TRttiRegistrar& r)
{
    // Each Class call names the base as its second template argument, so TRttiObject hangs under
    // TObject and every reflection class below descends from it.
    r.Class<TRttiObject, TObject>("TRttiObject")
        .Method(RTTI_METHOD(TRttiObject, GetAttributes))
        .Property(RTTI_PROPERTY(TRttiObject, Handle))
        .Property(RTTI_PROPERTY(TRttiObject, Parent));
    r.Class<TRttiNamedObject, TRttiObject>("TRttiNamedObject").Property(RTTI_PROPERTY(TRttiNamedObject, Name));
    r.Class<TRttiType, TRttiNamedObject>("TRttiType")
        .Method(RTTI_METHOD(TRttiType, GetFields))
        .Method(RTTI_METHOD(TRttiType, GetProperties))
        .Method(RTTI_METHOD(TRttiType, GetMethods))
        .Method(RTTI_METHOD(TRttiType, GetDeclaredFields))
        .Method(RTTI_METHOD(TRttiType, GetDeclaredProperties))
        .Method(RTTI_METHOD(TRttiType, GetDeclaredMethods))
        .Property(RTTI_PROPERTY(TRttiType, TypeKind))
        .Property(RTTI_PROPERTY(TRttiType, TypeSize))
        .Property(RTTI_PROPERTY(TRttiType, QualifiedName))
        .Property(RTTI_PROPERTY(TRttiType, IsPublicType))
        .Property(RTTI_PROPERTY(TRttiType, IsOrdinal))
        .Property(RTTI_PROPERTY(TRttiType, IsInstance))
        .Property(RTTI_PROPERTY(TRttiType, IsRecord))
        .Property(RTTI_PROPERTY(TRttiType, IsSet))
        .Property(RTTI_PROPERTY(TRttiType, AsInstance))
        .Property(RTTI_PROPERTY(TRttiType, AsRecord))
        .Property(RTTI_PROPERTY(TRttiType, AsOrdinal))
        .Property(RTTI_PROPERTY(TRttiType, AsSet));
    r.Class<TRttiInstanceType, TRttiType>("TRttiInstanceType")
        .Property(RTTI_PROPERTY(TRttiInstanceType, BaseType))
        .Property(RTTI_PROPERTY(TRttiInstanceType, MetaclassType))
        .Property(RTTI_PROPERTY(TRttiInstanceType, DeclaringUnitName));
    r.Class<TRttiRecordType, TRttiType>("TRttiRecordType");
    r.Class<TRttiOrdinalType, TRttiType>("TRttiOrdinalType")
        .Property(RTTI_PROPERTY(TRttiOrdinalType, OrdType))
        .Property(RTTI_PROPERTY(TRttiOrdinalType, MinValue))
        .Property(RTTI_PROPERTY(TRttiOrdinalType, MaxValue));
    // The quoted text after the method is its parameter names, one per parameter; a count that
    // differs from the method's arity raises ERttiError when this runs.
    r.Class<TRttiEnumerationType, TRttiOrdinalType>("TRttiEnumerationType")
        .Method(RTTI_METHOD(TRttiEnumerationType, GetNames))
        .Method(RTTI_METHOD(TRttiEnumerationType, NameOf, "Value"));
    r.Class<TRttiSetType, TRttiType>("TRttiSetType").Property(RTTI_PROPERTY(TRttiSetType, ElementType));
    r.Class<TRttiInt64Type, TRttiType>("TRttiInt64Type")
        .Property(RTTI_PROPERTY(TRttiInt64Type, IsUnsigned))
        .Property(RTTI_PROPERTY(TRttiInt64Type, MinValue))
        .Property(RTTI_PROPERTY(TRttiInt64Type, MaxValue));
    r.Class<TRttiFloatType, TRttiType>("TRttiFloatType").Property(RTTI_PROPERTY(TRttiFloatType, FloatType));
    r.Class<TRttiClassRefType, TRttiType>("TRttiClassRefType").Property(RTTI_PROPERTY(TRttiClassRefType, InstanceType));
    r.Class<TRttiPlainType, TRttiType>("TRttiPlainType");
    r.Class<TRttiMember, TRttiNamedObject>("TRttiMember").Property(RTTI_PROPERTY(TRttiMember, Visibility));
    // Types named in properties and methods are only recorded as pending keys, so TRttiField can
    // name TRttiType and TValue although their registration sits in this or a later unit.
    r.Class<TRttiField, TRttiMember>("TRttiField")
        .Method(RTTI_METHOD(TRttiField, GetValue, "Instance"))
        .Property(RTTI_PROPERTY(TRttiField, FieldType))
        .Property(RTTI_PROPERTY(TRttiField, Offset));
    r.Class<TRttiProperty, TRttiMember>("TRttiProperty")
        .Method(RTTI_METHOD(TRttiProperty, GetValue, "Instance"))
        .Property(RTTI_PROPERTY(TRttiProperty, PropertyType))
        .Property(RTTI_PROPERTY(TRttiProperty, IsReadable))
        .Property(RTTI_PROPERTY(TRttiProperty, IsWritable));
    r.Class<TRttiMethod, TRttiMember>("TRttiMethod")
        .Method(RTTI_METHOD(TRttiMethod, GetParameters))
        .Property(RTTI_PROPERTY(TRttiMethod, MethodKind))
        .Property(RTTI_PROPERTY(TRttiMethod, IsConstructor))
        .Property(RTTI_PROPERTY(TRttiMethod, IsDestructor))
        .Property(RTTI_PROPERTY(TRttiMethod, IsClassMethod))
        .Property(RTTI_PROPERTY(TRttiMethod, IsStatic))
        .Property(RTTI_PROPERTY(TRttiMethod, HasExtendedInfo))
        .Property(RTTI_PROPERTY(TRttiMethod, ReturnType));
    r.Class<TRttiParameter, TRttiNamedObject>("TRttiParameter")
        .Property(RTTI_PROPERTY(TRttiParameter, Flags))
        .Property(RTTI_PROPERTY(TRttiParameter, ParamType));
}

RTTI_REGISTRATION void RegisterBaseClasses(TRttiRegistrar& r)
{
    // TObject is given no base argument, so it is the root of the class chain.
    r.Class<TObject>("TObject")
        .Constructor("Create")
        .Destructor("Destroy")
        .Method(RTTI_METHOD(TObject, ClassName))
        .Method(RTTI_METHOD(TObject, ClassType))
        .Method(RTTI_METHOD(TObject, ToString));
    r.Class<TCustomAttribute, TObject>("TCustomAttribute").Constructor("Create");
    // The constructor template argument lists the parameter types and the braces give their names,
    // so "Msg" is the single std::string parameter.
    r.Class<Exception, TObject>("Exception")
        .Constructor<std::string>("Create", {"Msg"})
        .Property(RTTI_PROPERTY(Exception, Message));
    r.Class<EInvalidCast, Exception>("EInvalidCast");
    r.Class<EInOutError, Exception>("EInOutError");
    r.Class<ERttiError, Exception>("ERttiError");
    r.Class<EListError, Exception>("EListError");
}

RTTI_REGISTRATION void RegisterLists(TRttiRegistrar& r)
{
    r.Class<TPersistent, TObject>("TPersistent").Method(RTTI_METHOD(TPersistent, Assign, "Source"));
    r.Class<TStrings, TPersistent>("TStrings")
        .Method(RTTI_METHOD(TStrings, Add, "S"))
        .Method(RTTI_METHOD(TStrings, Get, "Index"))
        .Method(RTTI_METHOD(TStrings, Clear))
        .Property(RTTI_PROPERTY(TStrings, Count))
        .Property(RTTI_PROPERTY(TStrings, Text));
    // Only TStringList receives a constructor, since TStrings leaves Count, Get, Add and Clear
    // pure virtual.
    r.Class<TStringList, TStrings>("TStringList").Constructor("Create");
}

RTTI_REGISTRATION void RegisterBasicTypes(TRttiRegistrar& r)
{
    // AddOrdinal looks the range up from TOrdType, so ShortInt gets -128 to 127 and Cardinal gets
    // 0 to 4294967295.
    r.Ordinal<std::int8_t>("ShortInt", tkInteger, otSByte);
    r.Ordinal<std::uint8_t>("Byte", tkInteger, otUByte);
    r.Ordinal<std::int16_t>("SmallInt", tkInteger, otSWord);
    r.Ordinal<std::uint16_t>("Word", tkInteger, otUWord);
    r.Ordinal<std::int32_t>("Integer", tkInteger, otSLong);
    r.Ordinal<std::uint32_t>("Cardinal", tkInteger, otULong);
    // The 64-bit integers are a type kind of their own and do not use the ordinal range table.
    r.Int64<std::int64_t>("Int64");
    r.Int64<std::uint64_t>("UInt64");
    // AnsiChar is registered with otUByte, so its range is 0 to 255 whatever the signedness of
    // char on the platform.
    r.Ordinal<char>("AnsiChar", tkChar, otUByte);
    r.Ordinal<char16_t>("Char", tkWChar, otUWord);
    // Boolean is reflected as an enumeration, with the names given in the order False, True.
    r.Enumeration<bool>("Boolean", {"False", "True"});
    r.Float<float>("Single", ftSingle);
    r.Float<double>("Double", ftDouble);
    r.Float<long double>("Extended", ftExtended);
    // Comp, Currency and TDateTime have no C++ type behind them. They are keyed by name and have
    // no reader, so TDateTime stays separate from Double despite sharing ftDouble and size 8.
    r.NamedFloat("Comp", ftComp, 8);
    r.NamedFloat("Currency", ftCurr, 8);
    r.NamedFloat("TDateTime", ftDouble, 8);
    r.String<std::string>("string", tkUString);
    // AnsiString is a class of its own, so its type_info differs from std::string. Registering
    // both under one type_info key would raise the registered-twice error.
    r.String<AnsiString>("AnsiString", tkLString);
    // The instance type is keyed by TObject*, which is only recorded here and looked up later to
    // fill the class reference's instance slot.
    r.ClassRef("TClass", KeyOf<TClass>(), KeyOf<TObject*>());
    // ReadPointer reads the stored address itself, not what it points at.
    r.Plain("Pointer", KeyOf<const void*>(), tkPointer, sizeof(void*), &detail::ReadPointer);
    // The empty key makes Plain key Variant by its name. With no reader, a Variant value cannot be
    // read.
    r.Plain("Variant", {}, tkVariant, 16, nullptr);
}

RTTI_REGISTRATION void RegisterReflectionEnumerations(TRttiRegistrar& r)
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
    // DeclareMethod only copies flag bits up to pfResult, so pfResult must remain the last flag.
    r.Enumeration<TParamFlag>("TParamFlag", {"pfVar", "pfConst", "pfArray", "pfAddress", "pfReference", "pfOut", "pfResult"});
    // The set's element type is passed as a pending key, so TParamFlag registered on the previous
    // line would also be found if it came later.
    r.Set<TParamFlags>("TParamFlags");
    // All seven arrays are spans, which share one size, and ReadAggregate wraps the span's address
    // rather than copying elements.
    const auto array = [&r](const char* name, TTypeKey key) {
        r.Plain(name, std::move(key), tkDynArray, sizeof(TTypeArray), &detail::ReadAggregate);
    };
    // Each span type is keyed by its own type_info, so the seven arrays never collide even though
    // they share a size and reader.
    array("TArray<TRttiType>", KeyOf<TTypeArray>());
    array("TArray<TRttiField>", KeyOf<TFieldArray>());
    array("TArray<TRttiProperty>", KeyOf<TPropertyArray>());
    array("TArray<TRttiMethod>", KeyOf<TMethodArray>());
    array("TArray<TRttiParameter>", KeyOf<TParameterArray>());
    array("TArray<TCustomAttribute>", KeyOf<TAttributeArray>());
    array("TArray<string>", KeyOf<TNameArray>());
}

RTTI_REGISTRATION void RegisterRecords(TRttiRegistrar& r)
{
    // RTTI_FIELD supplies each field's type and offset within the record.
    r.Record<TPoint>("TPoint").Field(RTTI_FIELD(TPoint, X)).Field(RTTI_FIELD(TPoint, Y));
    r.Record<TRect>("TRect")
        .Field(RTTI_FIELD(TRect, Left))
        .Field(RTTI_FIELD(TRect, Top))
        .Field(RTTI_FIELD(TRect, Right))
        .Field(RTTI_FIELD(TRect, Bottom));
    // TValue and TRttiContext are reflected as records with methods but no fields.
    r.Record<TValue>("TValue")
        .Method(RTTI_METHOD(TValue, IsEmpty))
        .Method(RTTI_METHOD(TValue, Kind))
        .Method(RTTI_METHOD(TValue, ToString));
    r.Record<TRttiContext>("TRttiContext")
        .Method(RTTI_METHOD(TRttiContext, GetTypes))
        .Method(RTTI_METHOD(TRttiContext, FindType, "AQualifiedName"))
        .Method(RTTI_METHOD(TRttiContext, Free));
}

}  // namespace

// The unit name is recorded on every type the function registers. Names repeat, so both "Base"
// entries put their types in one unit.
std::vector<TUnitEntry> CoreUnits()
{
    // Entries run in this order, so types listed by the pool appear in it, and FByName keeps the
    // first type registered under a name.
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
