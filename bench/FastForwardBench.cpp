// Many generations at once, as langton-sim runs them.
#include <benchmark/benchmark.h>

#include "BenchGrids.h"

namespace {

void BM_FastForward(benchmark::State& state)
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
BENCHMARK(BM_FastForward)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
