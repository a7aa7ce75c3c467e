// typescope's tree: building it must cost the same per type at 10,000
// types as at 1,000 (linear).

#include "BenchSupport.h"
#include "SyntheticTypes.h"

#include "reflection/browser/Form_Main.h"

#include <QApplication>

#include <cstdlib>

using namespace platform::rtti;

namespace {

void BM_BuildTree(benchmark::State& state)
{
    TRttiUnitsScope units(bench::SyntheticUnits(static_cast<int>(state.range(0))));
    TRttiContext held;  // the reflection data is built once, outside the timing
    state.counters["types"] = static_cast<double>(held.GetTypes().size());
    for (auto _ : state) {
        auto form = std::make_unique<typescope::TMainForm>();
        benchmark::DoNotOptimize(form->FObjTree->Items().Count());
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildTree)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::TApplication application(argc, argv);
    return bench::RunWithRatios(argc, argv, {{"BM_BuildTree/10000", "BM_BuildTree/1000", "<=", 1.5, 10}});
}
