/*
 * Registers the test unit's enumeration, set, classes and record together with their fields,
 * properties, methods and attributes, and appends that unit after the core units. Each Attribute
 * call attaches to the element most recently added in its chain, whether that is the type, a
 * field, a method or a parameter.
 */
#include "TestTypes.h"

namespace rtti_test {

void RegisterTestUnit(TRttiRegistrar& r)
{
    r.Enumeration<TColour>("TColour", {"clRed", "clGreen", "clBlue"});
    r.Set<TColours>("TColours");
    // Registered before its bases on purpose; its fields are private and FUntyped has a type with
    // no registration.
    r.Class<TPuppy, TDog>("TPuppy")
        .Field(RTTI_FIELD(TPuppy, FPad), mvPrivate)
        .Field(RTTI_FIELD(TPuppy, FFar), mvPrivate)
        .Field(RTTI_FIELD(TPuppy, FUntyped), mvPrivate);
    r.Class<TDog, TAnimal>("TDog")
        .Attribute<TNoteAttribute>("first")
        .Attribute<TKindAttribute>(TypeArg<std::int64_t>(), ClassOf<TStringList>(), 42)
        .Attribute<TNoteAttribute>("third")
        .Field(RTTI_FIELD(TDog, FWeight))
        .Property(RTTI_PROPERTY(TDog, Barks))
        .Method(RTTI_METHOD(TDog, Fetch, "what", "times", "count", "out result"))
        .Param("what")
        .Attribute<TNoteAttribute>("on a parameter");
    r.Class<TAnimal, TObject>("TAnimal")
        .Constructor<const std::string&>("Create", {"AName"})
        .Destructor()
        .Field(RTTI_FIELD(TAnimal, FName))
        .Attribute<TNoteAttribute>("inherited field")
        .Property(RTTI_PROPERTY(TAnimal, Legs))
        .Method(RTTI_METHOD(TAnimal, Speak))
        .Method(RTTI_METHOD(TAnimal, Count))
        .BasicMethod("Paint")
        .Attribute<TSlowAttribute>();
    r.Class<TFaulty, TObject>("TFaulty")
        .Internal()
        .Property(RTTI_PROPERTY(TFaulty, Broken))
        .Property(RTTI_PROPERTY(TFaulty, After));
    // The failing attribute is on the record so that its retry can be observed in isolation.
    r.Record<TTestPoint>("TTestPoint").Attribute<TFailingAttribute>().Field(RTTI_FIELD(TTestPoint, X)).Field(RTTI_FIELD(TTestPoint, Y));
}

std::vector<TUnitEntry> TestUnits()
{
    // The core units come first, so the facility's own types precede the test types in
    // registration order.
    auto units = CoreUnits();
    units.push_back({"Zoo", RegisterTestUnit});
    return units;
}

}  // namespace rtti_test
