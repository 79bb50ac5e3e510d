// Many generations at once, as langton-sim runs them: Langton's colony from the seed, which repeats from
// about generation 4,560 on, and a field in turmoil, which never does.
#include <benchmark/benchmark.h>

#include "BenchGrids.h"
#include "automaton/TransitionStep.h"

namespace {

void RunFromSeed(benchmark::State& state)
{
    const RuleTable rules = LangtonsTable();
    auto grid = std::make_unique<CellGrid>();
    for (auto _ : state) {
        state.PauseTiming();
        *grid = CellGrid {};
        PlaceSeed(*grid);
        state.ResumeTiming();
        FastForward(*grid, rules, state.range(0));
        benchmark::ClobberMemory();
    }
}

void BM_FastForward(benchmark::State& state) { RunFromSeed(state); }
BENCHMARK(BM_FastForward)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FastForwardPortable(benchmark::State& state)
{
    const PortableKernelsOnly portable;
    RunFromSeed(state);
}
BENCHMARK(BM_FastForwardPortable)->Arg(10000)->Unit(benchmark::kMillisecond);

// The time per generation is the counter per_generation; the run is long enough for the set-up and the
// hand-over at its ends not to matter.
void RunInTurmoil(benchmark::State& state)
{
    const RuleTable rules = ChaoticTable();
    const GridPair start = ChaoticGrids();
    auto grid = std::make_unique<CellGrid>();
    const std::int64_t generations = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        *grid = *start.Current;
        state.ResumeTiming();
        FastForward(*grid, rules, generations);
        benchmark::ClobberMemory();
    }
    state.counters["per_generation"]
        = benchmark::Counter(static_cast<double>(generations),
                             benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The share of the field that changes in a generation there.
    ComputeGeneration(*start.Current, rules, *start.Next);
    int changed = 0;
    for (std::size_t cell = 0; cell < start.Next->Cells.size(); ++cell)
        changed += start.Next->Cells[cell] != start.Current->Cells[cell];
    state.counters["changed_share"] = static_cast<double>(changed) / GridCellCount;
}

void BM_FastForwardChaotic(benchmark::State& state) { RunInTurmoil(state); }
BENCHMARK(BM_FastForwardChaotic)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_FastForwardChaoticPortable(benchmark::State& state)
{
    const PortableKernelsOnly portable;
    RunInTurmoil(state);
}
BENCHMARK(BM_FastForwardChaoticPortable)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
