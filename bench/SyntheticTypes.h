/*
 * Registers any number of synthetic classes for the reflection benchmarks. SyntheticUnits stores
 * the count in the shared SyntheticCount and returns one unit whose function, RegisterSynthetic,
 * reads it when the unit is registered, so the count must be set first. Each class gets two
 * fields, a property and two methods.
 */
#pragma once

// Synthetic reflection data of any size: classes in inheritance chains of
// ten, each with fields, properties and methods of its own.

#include "platform/rtti/Registrar.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

inline int SyntheticCount = 0;

inline void RegisterSynthetic(platform::rtti::TRttiRegistrar& r)
{
    using namespace platform::rtti;
    r.Class<TObject>("TObject");
    r.Ordinal<std::int32_t>("Integer", tkInteger, otSLong);
    r.String<std::string>("string", tkUString);
    for (int i = 0; i < SyntheticCount; ++i) {
        const std::string name = "TSynthetic" + std::to_string(i);
        // Every tenth class restarts at TObject, so TSynthetic0, 10 and 20 derive from TObject,
        // while TSynthetic13 derives from TSynthetic12; each chain holds ten classes.
        const TTypeKey base = i % 10 == 0 ? KeyOf<TObject*>() : KeyNamed("TSynthetic" + std::to_string(i - 1));
        r.DynamicClass(name, base, 32)
            .AddField("FCount", KeyOf<std::int32_t>(), 8, mvPrivate)
            .AddField("FName", KeyOf<std::string>(), 16, mvPrivate)
            .AddProperty("Count", KeyOf<std::int32_t>())
            .AddMethod("Run", mkProcedure, false, {}, {{"times", {}, KeyOf<std::int32_t>()}})
            .AddMethod("Describe", mkFunction, false, KeyOf<std::string>(), {});
    }
}

inline std::vector<platform::rtti::TUnitEntry> SyntheticUnits(int count)
{
    SyntheticCount = count;
    return {{"Synthetic", RegisterSynthetic}};
}

}  // namespace bench
