// The render-and-commit pass, and a whole loop iteration without presentation.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "BenchGrids.h"
#include "automaton/LiveStep.h"
#include "automaton/TransitionStep.h"
#include "display/RenderPass.h"
#include "display/ScreenSurface.h"

namespace {

constexpr int SurfaceWidth = 640;
constexpr int SurfaceHeight = 480;

// The pass as the live loop meets it: consecutive generations of the full field (from 5,000 on the colony
// repeats every 28), each drawn over the one before. The pass clears the grid it draws, so each round
// hands it a fresh copy; the copy is timed apart and left out.
void BM_RenderAndCommit(benchmark::State& state)
{
    const RuleTable rules = LangtonsTable();
    GridPair grids = GrownGrids(rules, 5000);
    std::vector<std::unique_ptr<CellGrid>> generations;
    for (int count = 0; count < 28; ++count) {
        ComputeGeneration(*grids.Current, rules, *grids.Next);
        generations.push_back(std::make_unique<CellGrid>(*grids.Next));
        *grids.Current = *grids.Next;
        *grids.Next = CellGrid {};
    }
    Palette palette;
    BuildPalette(palette);
    ScreenSurface surface;
    OpenOffscreenSurface(surface, SurfaceWidth, SurfaceHeight);
    const bool whole = state.range(0) != 0;
    std::size_t index = 0;
    for (auto _ : state) {
        state.PauseTiming();
        *grids.Next = *generations[index];
        index = (index + 1) % generations.size();
        if (whole) { // another drawing context: the pass draws every cell
            BeginScreenDrawing(surface);
            EndScreenDrawing(surface);
        }
        state.ResumeTiming();
        RenderAndCommit(*grids.Next, *grids.Current, palette, surface);
        benchmark::ClobberMemory();
    }
    CloseScreenSurface(surface);
}
BENCHMARK(BM_RenderAndCommit)->ArgName("whole")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Between two frames the viewer sleeps for most of a refresh period, and what it touched is mostly gone
// from the caches when it wakes: the "cold" runs pass through more memory than the caches hold between
// iterations, untimed.
void EvictCaches()
{
    static std::vector<unsigned char> other(48u << 20);
    for (std::size_t at = 0; at < other.size(); at += 64)
        other[at] = static_cast<unsigned char>(other[at] + 1);
    benchmark::ClobberMemory();
}

// What happens between two iterations, untimed.
enum class Between {
    Nothing,
    EvictedCaches,
    // A refresh period's sleep, as in the viewer: on a shared machine other work runs meanwhile and takes
    // the caches, the loop's code included.
    Sleep,
};

// Loop iterations apart from presenting, on the colony grown to the given generation, which keeps running.
template <class Iteration>
void RunIterations(benchmark::State& state, std::int64_t generation, Between between, Iteration iterate)
{
    const RuleTable rules = LangtonsTable();
    GridPair grids = GrownGrids(rules, generation);
    Palette palette;
    BuildPalette(palette);
    ScreenSurface surface;
    OpenOffscreenSurface(surface, SurfaceWidth, SurfaceHeight);
    for (auto _ : state) {
        if (between != Between::Nothing) {
            state.PauseTiming();
            if (between == Between::EvictedCaches)
                EvictCaches();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(16'667));
            state.ResumeTiming();
        }
        iterate(rules, grids, palette, surface);
        benchmark::ClobberMemory();
    }
    CloseScreenSurface(surface);
}

// Every cell computed, then every cell drawn and handed over; from generation 5,000 on the field stays full.
void EveryCell(const RuleTable& rules, GridPair& grids, const Palette& palette, ScreenSurface& surface)
{
    ComputeGeneration(*grids.Current, rules, *grids.Next);
    RenderAndCommit(*grids.Next, *grids.Current, palette, surface);
}

void BM_LoopIteration(benchmark::State& state) { RunIterations(state, state.range(0), Between::Nothing, EveryCell); }
BENCHMARK(BM_LoopIteration)->Arg(0)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The live loop's iteration: the step that follows changes, and the pass that goes with what it wrote.
void LiveIterations(benchmark::State& state, Between between)
{
    auto history = std::make_unique<StepHistory>();
    RunIterations(state, state.range(0), between,
                  [&](const RuleTable& rules, GridPair& grids, const Palette& palette, ScreenSurface& surface) {
                      ComputeGenerationNearChanges(*history, *grids.Current, rules, *grids.Next);
                      if (history->WholeGeneration)
                          RenderAndCommit(*grids.Next, *grids.Current, palette, surface);
                      else
                          RenderAndCommitChanges(*grids.Next, *grids.Current, history->ChangedCells, palette,
                                                 surface);
                  });
}

void BM_LiveLoopIteration(benchmark::State& state)
{
    LiveIterations(state, state.range(1) != 0 ? Between::EvictedCaches : Between::Nothing);
}
// 500 iterations, so that the growing colony stays near the generation it started from.
BENCHMARK(BM_LiveLoopIteration)
    ->ArgNames({ "generation", "cold" })
    ->Args({ 1000, 0 })
    ->Args({ 1800, 0 })
    ->Args({ 5000, 0 })
    ->Args({ 1000, 1 })
    ->Args({ 1800, 1 })
    ->Args({ 5000, 1 })
    ->Iterations(500)
    ->Repetitions(5)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMicrosecond);

// The same, cold, for the loop that computes and draws every cell.
void BM_LoopIterationCold(benchmark::State& state) { RunIterations(state, state.range(0), Between::EvictedCaches, EveryCell); }
BENCHMARK(BM_LoopIterationCold)
    ->Arg(1000)
    ->Arg(5000)
    ->Iterations(500)
    ->Repetitions(5)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMicrosecond);

// The live loop's iteration and the one that computes and draws every cell, each after a refresh period's
// sleep: what the viewer's own work costs it per frame. 120 iterations, two seconds.
void BM_LiveLoopIterationAfterSleep(benchmark::State& state) { LiveIterations(state, Between::Sleep); }
void BM_LoopIterationAfterSleep(benchmark::State& state)
{
    RunIterations(state, state.range(0), Between::Sleep, EveryCell);
}
void AfterSleepRuns(benchmark::internal::Benchmark* runs)
{
    runs->ArgName("generation")->Arg(1000)->Arg(5000)->Iterations(120)->Repetitions(3)->ReportAggregatesOnly();
    runs->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_LiveLoopIterationAfterSleep)->Apply(AfterSleepRuns);
BENCHMARK(BM_LoopIterationAfterSleep)->Apply(AfterSleepRuns);

} // namespace
