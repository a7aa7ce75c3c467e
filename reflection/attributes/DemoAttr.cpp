/*
 * Gives MyDemoAttribute two constructors that announce themselves on the console, and registers
 * both classes with reflection, attaching the attribute to TDemoObject, its field, its method and
 * that method's parameter.
 */
#include "reflection/attributes/DemoAttr.h"

#include "platform/rtti/Classes.h"
#include "platform/rtti/Console.h"

using namespace platform::rtti;

MyDemoAttribute::MyDemoAttribute(const std::string& AName, TRttiType* AType)
{
    // A null type prints as empty quotes.
    WriteLn("---> MyDemoAttribute created with name \"" + AName + "\" and type \"" + (AType ? AType->Name() : "") + "\"");
}

MyDemoAttribute::MyDemoAttribute(TClass AClass)
{
    WriteLn("---> MyDemoAttribute created class \"" + ClassNameOf(AClass) + "\"");
}

void TDemoObject::Foo(const std::string&)
{
}

RTTI_REGISTRATION void RegisterDemoAttr(TRttiRegistrar& r)
{
    r.Class<MyDemoAttribute, TCustomAttribute>("MyDemoAttribute")
        .Constructor<const std::string&, TRttiType*>("Create", {"AName", "AType"})
        .Constructor<TClass>("Create", {"AClass"});
    // Each Attribute call attaches to the declaration just before it: the class, FField, Foo and
    // Foo's parameter x, each with the arguments its announcement later prints.
    r.Class<TDemoObject, TObject>("TDemoObject")
        .Attribute<MyDemoAttribute>("On Class", TypeArg<std::int32_t>())
        .Field(RTTI_FIELD(TDemoObject, FField), mvPrivate)
        .Attribute<MyDemoAttribute>(ClassOf<TStringList>())
        .Method(RTTI_METHOD(TDemoObject, Foo, "x"))
        .Attribute<MyDemoAttribute>("On Procedure", TypeArg<TClass>())
        .Param("x")
        .Attribute<MyDemoAttribute>("On Parameter", TypeArg<AnsiString>());
}

namespace {
// Registers the unit under the name that prefixes TDemoObject's qualified name.
const TUnitRegistration DemoAttrUnit("DemoAttr", RegisterDemoAttr);
}
