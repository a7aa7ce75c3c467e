#include "TestTypes.h"

namespace rtti_test {

void RegisterTestUnit(TRttiRegistrar& r)
{
    r.Enumeration<TColour>("TColour", {"clRed", "clGreen", "clBlue"});
    r.Set<TColours>("TColours");
    r.Class<TPuppy, TDog>("TPuppy")
        .Field("FPad", &TPuppy::FPad, mvPrivate)
        .Field("FFar", &TPuppy::FFar, mvPrivate)
        .Field("FUntyped", &TPuppy::FUntyped, mvPrivate);
    r.Class<TDog, TAnimal>("TDog")
        .Attribute<TNoteAttribute>("first")
        .Attribute<TKindAttribute>(TypeArg<std::int64_t>(), ClassOf<TStringList>(), 42)
        .Attribute<TNoteAttribute>("third")
        .Field("FWeight", &TDog::FWeight)
        .Property("Barks", &TDog::Barks)
        .Method("Fetch", &TDog::Fetch, {"what", "times", "count", "out result"})
        .Param("what")
        .Attribute<TNoteAttribute>("on a parameter");
    r.Class<TAnimal, TObject>("TAnimal")
        .Constructor<const std::string&>("Create", {"AName"})
        .Destructor()
        .Field("FName", &TAnimal::FName)
        .Attribute<TNoteAttribute>("inherited field")
        .Property("Legs", &TAnimal::Legs)
        .Method("Speak", &TAnimal::Speak)
        .Method("Count", &TAnimal::Count)
        .BasicMethod("Paint")
        .Attribute<TSlowAttribute>();
    r.Class<TFaulty, TObject>("TFaulty")
        .Internal()
        .Property("Broken", &TFaulty::Broken)
        .Property("After", &TFaulty::After);
    r.Record<TTestPoint>("TTestPoint").Attribute<TFailingAttribute>().Field("X", &TTestPoint::X).Field("Y", &TTestPoint::Y);
}

std::vector<TUnitEntry> TestUnits()
{
    auto units = CoreUnits();
    units.push_back({"Zoo", RegisterTestUnit});
    return units;
}

}  // namespace rtti_test
