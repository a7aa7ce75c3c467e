/*
 * Exercises the reflection facility against the test unit through a fixture that installs the test
 * units and opens one context per test. Most tests look a type up by short name, then check member
 * order, whether repeated lookups return the same objects, kinds and typed views, text forms, lazy
 * attribute creation (including under two threads and after a failing constructor), and reading
 * values through getters and fields. The last tests cover how the shared data lives across context
 * copies. They also install registrations that do not hold together and expect the error at the
 * first lookup.
 */
#include "TestTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <thread>

using namespace platform::rtti;
using namespace rtti_test;

namespace {

class Reflection : public ::testing::Test {
protected:
    // Declared before Context, so the units are installed before the context is built and removed
    // only after it is destroyed; the units cannot change while a context holds data.
    TRttiUnitsScope Units{TestUnits()};
    // While this is the only live context, each test builds the reflection data afresh and drops
    // it at the end. Attribute counters measured within one test therefore start from nothing for
    // that test.
    TRttiContext Context;

    // Linear search by short name over every registered type. It throws rather than returning
    // null, so a missing registration fails the test with the name instead of crashing on a
    // dereference.
    TRttiType& Type(const char* name)
    {
        for (TRttiType* type : Context.GetTypes()) {
            if (type->Name() == name)
                return *type;
        }
        throw std::runtime_error(std::string("no type ") + name);
    }
    // Turns a span of reflection objects into their names so that whole member lists can be
    // compared with one TNames literal.
    template <class T>
    static std::vector<std::string> Names(std::span<T* const> items)
    {
        std::vector<std::string> names;
        for (T* item : items)
            names.push_back(item->Name());
        return names;
    }
};

using TNames = std::vector<std::string>;

TEST_F(Reflection, MembersListTheTypesOwnFirstThenEachAncestorNearestFirst)
{
    TRttiType& puppy = Type("TPuppy");
    // TPuppy's three own fields come first, then TDog's FWeight, then TAnimal's FName.
    EXPECT_EQ(Names(puppy.GetFields()), (TNames{"FPad", "FFar", "FUntyped", "FWeight", "FName"}));
    EXPECT_EQ(Names(puppy.GetProperties()), (TNames{"Barks", "Legs"}));
    // Create and Destroy appear twice because TAnimal's and the root ancestor's constructor and
    // destructor are separate entries.
    EXPECT_EQ(Names(puppy.GetMethods()),
              (TNames{"Fetch", "Create", "Destroy", "Speak", "Count", "Paint", "Create", "Destroy", "ClassName",
                     "ClassType", "ToString"}));
    // TPuppy declares no methods of its own, so every entry in GetMethods comes from an ancestor.
    EXPECT_TRUE(puppy.GetDeclaredMethods().empty());
    // Inherited members are the declaring type's own objects.
    EXPECT_EQ(puppy.GetFields()[3], Type("TDog").GetFields()[0]);
    EXPECT_EQ(puppy.GetFields()[3]->Parent(), &Type("TDog"));
}

TEST_F(Reflection, EveryEntityIsTheSameObjectOnEveryCall)
{
    TRttiType& dog = Type("TDog");
    // Lookup by template argument, by class reference, through the typed view and by qualified
    // name must all give the fixture's one object.
    EXPECT_EQ(Context.GetType<TDog>(), &dog);
    EXPECT_EQ(Context.GetType(ClassOf<TDog>()), &dog);
    EXPECT_EQ(dog.AsInstance(), &dog);
    EXPECT_EQ(Context.FindType("Zoo.TDog"), &dog);
    EXPECT_EQ(dog.AsInstance()->BaseType(), &Type("TAnimal"));
    // The root of the hierarchy has no base, so BaseType is null rather than throwing.
    EXPECT_EQ(Type("TObject").AsInstance()->BaseType(), nullptr);
    EXPECT_EQ(dog.GetMethods()[0]->GetParameters()[0], dog.GetMethods()[0]->GetParameters()[0]);
    EXPECT_EQ(dog.GetMethods()[0]->GetParameters()[0]->Parent(), dog.GetMethods()[0]);
    // A second context sees the same objects, so the data is shared among contexts rather than
    // copied into each one.
    TRttiContext second;
    EXPECT_EQ(second.GetType<TDog>(), &dog);
    // long long has no registration, so the lookup gives null instead of raising.
    EXPECT_EQ(Context.GetType<long long>(), nullptr);
}

TEST_F(Reflection, TypesKeepTheirRegistrationOrder)
{
    const auto types = Context.GetTypes();
    // Index of the named type in the list; a name that is absent yields types.size().
    const auto position = [&](const char* name) {
        return std::find_if(types.begin(), types.end(), [&](TRttiType* t) { return t->Name() == name; }) - types.begin();
    };
    EXPECT_EQ(types.front()->Name(), "TRttiObject");  // the facility's own classes come first
    EXPECT_LT(position("TRttiParameter"), position("TObject"));
    // Core units are registered before the test unit, and within the core the root class comes
    // before the simple types.
    EXPECT_LT(position("TObject"), position("Integer"));
    EXPECT_LT(position("Integer"), position("TTypeKind"));
    EXPECT_LT(position("TTypeKind"), position("TPoint"));
    // The order follows the calls in RegisterTestUnit, which registers TPuppy before its bases,
    // not the inheritance order.
    EXPECT_LT(position("TPuppy"), position("TAnimal"));  // a class listed before its base
}

TEST_F(Reflection, KindsAndViews)
{
    struct Case {
        const char* Name;
        TTypeKind Kind;
        bool Ordinal;
    };
    // Only the integer, character and enumeration kinds count as ordinal here; Int64 and UInt64 do
    // not.
    for (const Case& c : std::initializer_list<Case>{{"Integer", tkInteger, true}, {"Byte", tkInteger, true},
                                                     {"AnsiChar", tkChar, true}, {"Char", tkWChar, true},
                                                     {"Boolean", tkEnumeration, true}, {"TColour", tkEnumeration, true},
                                                     {"Int64", tkInt64, false}, {"UInt64", tkInt64, false},
                                                     {"TColours", tkSet, false}, {"Double", tkFloat, false},
                                                     {"string", tkUString, false}, {"AnsiString", tkLString, false},
                                                     {"TClass", tkClassRef, false}, {"Pointer", tkPointer, false},
                                                     {"TDog", tkClass, false}, {"TTestPoint", tkRecord, false}}) {
        // Tags any failure inside the loop with the type's name, since every case runs the same
        // assertions.
        SCOPED_TRACE(c.Name);
        TRttiType& type = Type(c.Name);
        EXPECT_EQ(type.TypeKind(), c.Kind);
        EXPECT_EQ(type.IsOrdinal(), c.Ordinal);
        if (c.Ordinal) {
            // For an ordinal the typed view is the same object, not a wrapper; for any other kind
            // AsOrdinal raises EInvalidCast.
            EXPECT_EQ(type.AsOrdinal(), &type);
        } else {
            EXPECT_THROW(type.AsOrdinal(), EInvalidCast);
        }
        if (c.Kind == tkClass) {
            EXPECT_EQ(type.AsInstance(), &type);
        } else {
            EXPECT_THROW(type.AsInstance(), EInvalidCast);
        }
        if (c.Kind == tkSet) {
            // A set type exposes its element enumeration; TColours is registered from
            // TSet<TColour>.
            EXPECT_EQ(type.AsSet()->ElementType(), &Type("TColour"));
        }
        if (c.Kind == tkRecord) {
            EXPECT_EQ(type.AsRecord(), &type);
        }
    }
}

TEST_F(Reflection, NamesAndVisibility)
{
    // The qualified name prefixes the unit name given in the unit list: Zoo for the test unit,
    // Base and Reflection for core units.
    EXPECT_EQ(Type("TDog").QualifiedName(), "Zoo.TDog");
    EXPECT_TRUE(Type("TDog").IsPublicType());
    // TFaulty is registered with Internal(), which clears IsPublicType.
    EXPECT_FALSE(Type("TFaulty").IsPublicType());
    EXPECT_EQ(Type("TObject").QualifiedName(), "Base.TObject");
    EXPECT_EQ(Type("TRttiType").QualifiedName(), "Reflection.TRttiType");
}

TEST_F(Reflection, DescriptionsOfEveryKindOfObject)
{
    TRttiType& animal = Type("TAnimal");
    TRttiType& dog = Type("TDog");
    TRttiType& puppy = Type("TPuppy");
    // Reads the i-th method that the type itself declares, in registration order.
    const auto method = [](TRttiType& t, std::size_t i) { return t.GetDeclaredMethods()[i]->ToString(); };
    EXPECT_EQ(animal.ToString(), "TAnimal");
    EXPECT_EQ(method(animal, 0), "constructor Create(const AName: string)");
    EXPECT_EQ(method(animal, 1), "destructor Destroy");
    EXPECT_EQ(method(animal, 2), "procedure Speak");
    EXPECT_EQ(method(animal, 3), "class function Count: Integer");
    // Paint is registered with BasicMethod and no signature, so its text carries the (basic) mark
    // and no parameters.
    EXPECT_EQ(method(animal, 4), "(basic) procedure Paint");
    // A const reference becomes const, a plain reference var, and the name registered as "out
    // result" becomes an out parameter named result.
    EXPECT_EQ(method(dog, 0), "procedure Fetch(const what: string; var times: Integer; count: Integer; out result: Integer)");
    EXPECT_EQ(Type("TObject").GetDeclaredMethods()[2]->ToString(), "function ClassName: string");
    EXPECT_EQ(Type("TRttiEnumerationType").GetDeclaredMethods()[1]->ToString(), "function NameOf(Value: Int64): string");
    EXPECT_EQ(Type("TRttiType").GetDeclaredMethods()[0]->ToString(), "function GetFields: TArray<TRttiField>");

    // The field text is name, type and upper-case hex offset, padded to at least two digits, so
    // offset 8 shows as 08.
    EXPECT_EQ(animal.GetDeclaredFields()[0]->ToString(), "FName: string @ 08");
    EXPECT_EQ(puppy.GetDeclaredFields()[1]->ToString(), "FFar: Integer @ 15C");  // never cut to two digits
    EXPECT_EQ(puppy.GetDeclaredFields()[2]->ToString(), "FUntyped @ 160");       // a field without a type
    EXPECT_EQ(dog.GetDeclaredProperties()[0]->ToString(), "property Barks: Boolean");
    EXPECT_EQ(dog.GetDeclaredMethods()[0]->GetParameters()[1]->ToString(), "var times: Integer");
    // An attribute's text is its class name; TDog's first attribute is the TNoteAttribute "first".
    EXPECT_EQ(dog.GetAttributes()[0]->ToString(), "TNoteAttribute");
}

TEST_F(Reflection, AttributesAreCreatedOnceInRecordedOrderWithTheirArguments)
{
    const int before = TNoteAttribute::Created;
    TRttiType& dog = Type("TDog");
    const auto first = dog.GetAttributes();
    // Three attributes, but TNoteAttribute::Created grows by only 2, since the middle one is a
    // TKindAttribute.
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(static_cast<TNoteAttribute*>(first[0])->Text, "first");
    // dynamic_cast checks the real class of the second entry before its fields are read.
    auto* kind = dynamic_cast<TKindAttribute*>(first[1]);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->Type, &Type("Int64"));  // a type argument arrives as its reflection object
    EXPECT_EQ(kind->Class, ClassOf<TStringList>());
    EXPECT_EQ(kind->Number, 42);
    EXPECT_EQ(static_cast<TNoteAttribute*>(first[2])->Text, "third");
    EXPECT_EQ(TNoteAttribute::Created - before, 2);

    const auto again = dog.GetAttributes();
    EXPECT_TRUE(std::equal(first.begin(), first.end(), again.begin(), again.end()));
    // The second request reuses the cached objects; no constructor runs again.
    EXPECT_EQ(TNoteAttribute::Created - before, 2);
    // Inherited members keep their one set of attribute objects.
    EXPECT_EQ(Type("TPuppy").GetFields()[4]->GetAttributes()[0], Type("TAnimal").GetFields()[0]->GetAttributes()[0]);
    // A type's attributes are not inherited: TDog has three, TPuppy none.
    EXPECT_TRUE(Type("TPuppy").GetAttributes().empty());
}

TEST_F(Reflection, TwoThreadsAskingAtOnceGetTheSameAttributes)
{
    const int before = TSlowAttribute::Created;
    // The fifth declared method of TAnimal is Paint, which carries TSlowAttribute.
    TRttiMethod* paint = Type("TAnimal").GetDeclaredMethods()[4];
    // Releases both threads together. TSlowAttribute sleeps for 50 ms, so the two requests overlap
    // while the first object is still being constructed.
    std::barrier start(2);
    std::span<TCustomAttribute* const> seen[2];
    std::thread other([&] {
        start.arrive_and_wait();
        seen[1] = paint->GetAttributes();
    });
    start.arrive_and_wait();
    seen[0] = paint->GetAttributes();
    other.join();
    // Exactly one construction shows that the concurrent requests were serialised, not raced into
    // two lists.
    EXPECT_EQ(TSlowAttribute::Created - before, 1);
    ASSERT_EQ(seen[0].size(), 1u);
    ASSERT_EQ(seen[1].size(), 1u);
    EXPECT_EQ(seen[0][0], seen[1][0]);
}

TEST_F(Reflection, AConstructorThatRaisesLeavesNothingAndTheNextRequestTriesAgain)
{
    // Reset so the count starts at zero whatever earlier tests did.
    TFailingAttribute::Attempts = 0;
    TRttiType& point = Type("TTestPoint");
    // The first construction throws; the exception passes through GetAttributes and no partial
    // list is cached.
    EXPECT_THROW(point.GetAttributes(), Exception);
    EXPECT_EQ(point.GetAttributes().size(), 1u);
    EXPECT_EQ(point.GetAttributes().size(), 1u);
    // Two attempts in total: the failed one and the one that succeeded. The third request used the
    // cache.
    EXPECT_EQ(TFailingAttribute::Attempts, 2);
}

TEST_F(Reflection, PropertiesAndFieldsReadTheirValues)
{
    TDog dog;
    const TObject* instance = &dog;
    TRttiType& type = Type("TDog");
    // Properties list TDog's own Barks before the inherited Legs; fields list FWeight before
    // FName.
    EXPECT_EQ(type.GetProperties()[0]->GetValue(instance).ToString(), "True");
    EXPECT_EQ(type.GetProperties()[1]->GetValue(instance).ToString(), "4");
    EXPECT_EQ(type.GetFields()[0]->GetValue(instance).ToString(), "1.5");
    EXPECT_EQ(type.GetFields()[1]->GetValue(instance).ToString(), "Rex");
    TTestPoint point{3, -4};
    // A record field is read straight from the address of a plain struct, with no TObject
    // involved.
    EXPECT_EQ(Type("TTestPoint").GetFields()[1]->GetValue(&point).ToString(), "-4");
}

TEST_F(Reflection, AGetterThatRaisesPassesItsErrorOn)
{
    TFaulty faulty;
    const TObject* instance = &faulty;
    TRttiType& type = Type("TFaulty");
    try {
        // The getter's exception reaches the caller unchanged and keeps its message.
        type.GetProperties()[0]->GetValue(instance);
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "broken getter");
    }
    // A getter that raised leaves the next property readable.
    EXPECT_EQ(type.GetProperties()[1]->GetValue(instance).ToString(), "7");
}

TEST_F(Reflection, ReflectionObjectsDescribeThemselves)
{
    TRttiType& dog = Type("TDog");
    // The reflection objects are registered types themselves, so the context can describe TDog's
    // own descriptor.
    TRttiType* meta = Context.GetType(dog.ClassType());
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->Name(), "TRttiInstanceType");
    // Finds the property by name on the reflection type of the object's class and reads it as
    // text. "missing" makes an absent property show up as a value mismatch.
    const auto value = [&](TRttiObject& object, const std::string& name) {
        for (TRttiProperty* p : Context.GetType(object.ClassType())->GetProperties()) {
            if (p->Name() == name)
                return p->GetValue(static_cast<const TObject*>(&object)).ToString();
        }
        return std::string("missing");
    };
    EXPECT_EQ(value(dog, "Name"), "TDog");
    // Enumeration values print as their names and sets as a bracketed list of names.
    EXPECT_EQ(value(dog, "TypeKind"), "tkClass");
    EXPECT_EQ(value(dog, "QualifiedName"), "Zoo.TDog");
    EXPECT_EQ(value(dog, "IsOrdinal"), "False");
    EXPECT_EQ(value(Type("Integer"), "MaxValue"), "2147483647");
    EXPECT_EQ(value(Type("Integer"), "OrdType"), "otSLong");
    EXPECT_EQ(value(*dog.GetDeclaredMethods()[0]->GetParameters()[0], "Flags"), "[pfConst]");
    EXPECT_EQ(value(*dog.GetDeclaredMethods()[0], "MethodKind"), "mkProcedure");
    EXPECT_EQ(value(*dog.GetDeclaredFields()[0], "Offset"), std::to_string(dog.GetDeclaredFields()[0]->Offset()));
    // An object-valued property prints as class name and address, so only the prefix is checked.
    EXPECT_TRUE(value(*dog.GetDeclaredFields()[0], "Parent").starts_with("(TRttiInstanceType @ "));
    // A typed view of another kind raises through the property.
    TRttiProperty* asInstance = nullptr;
    for (TRttiProperty* p : meta->GetProperties())
        if (p->Name() == "AsInstance")
            asInstance = p;
    ASSERT_NE(asInstance, nullptr);
    // AsInstance is declared on TRttiType, so every type's descriptor inherits it.
    EXPECT_EQ(asInstance->Parent()->ToString(), "TRttiType");
    EXPECT_THROW(asInstance->GetValue(static_cast<const TObject*>(&Type("Integer"))), EInvalidCast);
}

TEST(ReflectionData, IsReleasedWithTheLastContextAndBuiltAgainOnNextUse)
{
    TRttiUnitsScope units(TestUnits());
    const int destroyedBefore = TNoteAttribute::Destroyed;
    const TRttiType* firstDog = nullptr;
    {
        TRttiContext context;
        // A copy of a context that has not been used yet takes no hold on the data.
        TRttiContext copy = context;  // not yet used: holds nothing
        firstDog = context.GetType<TDog>();
        ASSERT_EQ(firstDog->GetAttributes().size(), 3u);
        // Copying a context after use shares its hold, so Free on the original does not release
        // the data.
        TRttiContext holder(context);
        context.Free();
        EXPECT_EQ(TNoteAttribute::Destroyed, destroyedBefore);  // a copy still holds the data
        EXPECT_EQ(holder.GetType<TDog>(), firstDog);
    }
    // After the last holder leaves scope the data is destroyed, including TDog's two
    // TNoteAttribute objects.
    EXPECT_EQ(TNoteAttribute::Destroyed - destroyedBefore, 2);
    TRttiContext later;
    // A context created afterwards rebuilds the data from the still-installed units.
    EXPECT_NE(later.GetType<TDog>(), nullptr);
    EXPECT_THROW(TRttiUnitsScope{CoreUnits()}, ERttiError);  // units cannot change while in use
}

void RegisterOrphan(TRttiRegistrar& r)
{
    // TAnimal is absent from this unit list, so TDog's base cannot be resolved.
    r.Class<TDog, TAnimal>("TDog");  // TAnimal never registered
}
void RegisterTwice(TRttiRegistrar& r)
{
    // Used by two units at once, so TObject is registered twice.
    r.Class<TObject>("TObject");
}

TEST(ReflectionData, RegistrationsThatDoNotHoldTogetherFailOnFirstUse)
{
    {
        TRttiUnitsScope units({{"Orphans", RegisterOrphan}});
        TRttiContext context;
        // Installing the units succeeds; the inconsistency is raised only when the data is first
        // built.
        EXPECT_THROW(context.GetTypes(), ERttiError);
    }
    {
        TRttiUnitsScope units({{"Base", RegisterTwice}, {"Again", RegisterTwice}});
        TRttiContext context;
        EXPECT_THROW(context.GetTypes(), ERttiError);
    }
}

}  // namespace
