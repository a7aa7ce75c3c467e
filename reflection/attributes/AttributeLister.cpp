/*
 * Walks every type of a reflection context and prints each item that carries custom attributes,
 * with its dotted name and its attributes' class names. Run drives the walk through
 * ListTypeMembers and PrintAttributesOf, and FullMemberName builds each name by climbing parents.
 */
#include "reflection/attributes/AttributeLister.h"

#include "platform/rtti/Console.h"
#include "reflection/attributes/DemoAttr.h"

#include <memory>

using namespace platform::rtti;

namespace markscan {

std::string FullMemberName(const TRttiObject* item)
{
    // The recursion climbs Parent() until it reaches a type. A public type ends it with its
    // qualified name, so parameter x gives "DemoAttr.TDemoObject.Foo.x"; a non-public type ends it
    // with its plain name, and an unnamed item adds "..".
    if (!item)
        return {};
    if (const auto* type = dynamic_cast<const TRttiType*>(item))
        return type->IsPublicType() ? type->QualifiedName() : type->Name();
    if (const auto* named = dynamic_cast<const TRttiNamedObject*>(item))
        return FullMemberName(named->Parent()) + "." + named->Name();
    return FullMemberName(item->Parent()) + "..";
}

void PrintAttributesOf(const TRttiObject* item)
{
    // Attributes are fetched before the heading is written, so console output from their
    // construction appears above the "has:" line; item must not be null.
    const auto attributes = item->GetAttributes();
    if (attributes.empty())
        return;
    WriteLn(FullMemberName(item) + " has:");
    for (const TCustomAttribute* attribute : attributes)
        WriteLn("  " + attribute->ClassName());
}

void ListTypeMembers(const TRttiType* type)
{
    PrintAttributesOf(type);
    for (const TRttiField* field : type->GetFields())
        PrintAttributesOf(field);
    for (const TRttiProperty* property : type->GetProperties())
        PrintAttributesOf(property);
    for (const TRttiMethod* method : type->GetMethods()) {
        PrintAttributesOf(method);
        for (const TRttiParameter* parameter : method->GetParameters())
            PrintAttributesOf(parameter);
    }
}

int Run(TRttiContext& context)
{
    try {
        std::make_unique<TDemoObject>().reset();
        WriteLn("Listing all attributed members:");
        for (const TRttiType* type : context.GetTypes())
            ListTypeMembers(type);
        WriteLn("Done");
    } catch (const Exception& error) {
        // The report itself may fail to reach a closed console; nothing is
        // left to tell then.
        try {
            WriteLn(error.ClassName() + ": " + error.Message());
        } catch (const Exception&) {
        }
    }
    // Under a debugger, waits for one input line; the result is 0 even after an Exception was
    // reported, while errors of other classes are not caught.
    if (DebuggerPresent()) {
        std::string line;
        ReadLn(line);
    }
    return 0;
}

}  // namespace markscan
