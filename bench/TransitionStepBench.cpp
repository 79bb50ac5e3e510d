// The step against the literal scan it is held to: on a young, a growing and a full field of Langton's
// colony, and on a field in turmoil; the step also with its portable loops, as processors without AVX2
// run it.
#include <benchmark/benchmark.h>

#include "BenchGrids.h"
#include "automaton/TransitionStep.h"

namespace {

constexpr std::int64_t InteriorCells = (GridWidth - 2) * (GridHeight - 2);

// Both steps write into the same next grid again and again; the step overwrites every interior cell,
// and the scan's result is not looked at, so it need not be cleared in between.
template <class Step>
void RunStep(benchmark::State& state, const RuleTable& rules, GridPair& grids, Step step)
{
    for (auto _ : state) {
        step(*grids.Current, rules, *grids.Next);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * InteriorCells);
}

void BM_ComputeGeneration(benchmark::State& state)
{
    const RuleTable rules = LangtonsTable();
    GridPair grids = GrownGrids(rules, state.range(0));
    RunStep(state, rules, grids, ComputeGeneration);
}
BENCHMARK(BM_ComputeGeneration)->Arg(0)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_ComputeGenerationPortable(benchmark::State& state)
{
    const RuleTable rules = LangtonsTable();
    GridPair grids = GrownGrids(rules, state.range(0));
    const PortableKernelsOnly portable;
    RunStep(state, rules, grids, ComputeGeneration);
}
BENCHMARK(BM_ComputeGenerationPortable)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_ComputeGenerationByScan(benchmark::State& state)
{
    const RuleTable rules = LangtonsTable();
    GridPair grids = GrownGrids(rules, state.range(0));
    RunStep(state, rules, grids, ComputeGenerationByScan);
}
BENCHMARK(BM_ComputeGenerationByScan)->Arg(0)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_ComputeGenerationChaotic(benchmark::State& state)
{
    const RuleTable rules = ChaoticTable();
    GridPair grids = ChaoticGrids();
    RunStep(state, rules, grids, ComputeGeneration);
}
BENCHMARK(BM_ComputeGenerationChaotic)->Unit(benchmark::kMicrosecond);

void BM_ComputeGenerationChaoticPortable(benchmark::State& state)
{
    const RuleTable rules = ChaoticTable();
    GridPair grids = ChaoticGrids();
    const PortableKernelsOnly portable;
    RunStep(state, rules, grids, ComputeGeneration);
}
BENCHMARK(BM_ComputeGenerationChaoticPortable)->Unit(benchmark::kMicrosecond);

void BM_ComputeGenerationByScanChaotic(benchmark::State& state)
{
    const RuleTable rules = ChaoticTable();
    GridPair grids = ChaoticGrids();
    RunStep(state, rules, grids, ComputeGenerationByScan);
}
BENCHMARK(BM_ComputeGenerationByScanChaotic)->Unit(benchmark::kMicrosecond);

} // namespace
