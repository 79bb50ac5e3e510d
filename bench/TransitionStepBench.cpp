// The step against the literal scan it is held to, on a young, a growing and a full field.
#include <benchmark/benchmark.h>

#include "BenchGrids.h"
#include "automaton/TransitionStep.h"

namespace {

constexpr std::int64_t InteriorCells = (GridWidth - 2) * (GridHeight - 2);

// Both steps write into the same next grid again and again; the step overwrites every interior cell,
// and the scan's result is not looked at, so it need not be cleared in between.
void BM_ComputeGeneration(benchmark::State& state)
{
    const RuleTable rules = LangtonsTable();
    GridPair grids = GrownGrids(rules, state.range(0));
    for (auto _ : state) {
        ComputeGeneration(*grids.Current, rules, *grids.Next);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * InteriorCells);
}
BENCHMARK(BM_ComputeGeneration)->Arg(0)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_ComputeGenerationByScan(benchmark::State& state)
{
    const RuleTable rules = LangtonsTable();
    GridPair grids = GrownGrids(rules, state.range(0));
    for (auto _ : state) {
        ComputeGenerationByScan(*grids.Current, rules, *grids.Next);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * InteriorCells);
}
BENCHMARK(BM_ComputeGenerationByScan)->Arg(0)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace
