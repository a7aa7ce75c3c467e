// The reflection facility: walking every type with all its members must
// cost the same per type at 10,000 types as at 1,000 (linear).

#include "BenchSupport.h"
#include "SyntheticTypes.h"

#include "platform/rtti/Rtti.h"


using namespace platform::rtti;

namespace {

// What the attribute lister does with every type, attributes included.
std::size_t WalkEverything(const TRttiContext& context)
{
    // Summing attribute counts and name lengths gives a result that depends on every item visited,
    // so DoNotOptimize keeps the whole walk.
    std::size_t seen = 0;
    for (const TRttiType* type : context.GetTypes()) {
        seen += type->GetAttributes().size() + type->Name().size();
        for (const TRttiField* field : type->GetFields())
            seen += field->GetAttributes().size() + field->Name().size();
        for (const TRttiProperty* property : type->GetProperties())
            seen += property->GetAttributes().size() + property->Name().size();
        for (const TRttiMethod* method : type->GetMethods()) {
            seen += method->GetAttributes().size() + method->Name().size();
            // Parameters are walked inside each method, so the work per type covers its methods
            // times their parameters.
            for (const TRttiParameter* parameter : method->GetParameters())
                seen += parameter->GetAttributes().size() + parameter->Name().size();
        }
    }
    return seen;
}

void BM_WalkTypes(benchmark::State& state)
{
    // range(0) is the Arg value, 1000 or 10000; the scope keeps the synthetic unit registered for
    // the whole benchmark.
    TRttiUnitsScope units(bench::SyntheticUnits(static_cast<int>(state.range(0))));
    // The context is built once, before the timed loop, so only the walk is measured.
    TRttiContext context;
    // Records how many types the context actually holds, read before timing starts.
    state.counters["types"] = static_cast<double>(context.GetTypes().size());
    for (auto _ : state)
        benchmark::DoNotOptimize(WalkEverything(context));
}
BENCHMARK(BM_WalkTypes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Building the reflection data and releasing it.
void BM_BuildData(benchmark::State& state)
{
    TRttiUnitsScope units(bench::SyntheticUnits(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        // Constructing the context inside the loop and letting it go out of scope at the end of
        // each iteration times both building and releasing.
        TRttiContext context;
        benchmark::DoNotOptimize(context.GetTypes().size());
    }
}
BENCHMARK(BM_BuildData)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Each entry pairs the 10,000-type run of a benchmark with its 1,000-type run.
    return bench::RunWithRatios(argc, argv,
                                {{"BM_WalkTypes/10000", "BM_WalkTypes/1000", "<=", 1.5, 10},
                                 {"BM_BuildData/10000", "BM_BuildData/1000", "<=", 0, 10}});
}
