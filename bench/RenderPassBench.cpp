// The render-and-commit pass, and a whole loop iteration without presentation.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchGrids.h"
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

// What the program does per frame apart from presenting: the step, then render-and-commit. The
// colony keeps running; from generation 5,000 on the field stays full.
void BM_LoopIteration(benchmark::State& state)
{
    const RuleTable rules = LangtonsTable();
    GridPair grids = GrownGrids(rules, state.range(0));
    Palette palette;
    BuildPalette(palette);
    ScreenSurface surface;
    OpenOffscreenSurface(surface, SurfaceWidth, SurfaceHeight);
    for (auto _ : state) {
        ComputeGeneration(*grids.Current, rules, *grids.Next);
        RenderAndCommit(*grids.Next, *grids.Current, palette, surface);
        benchmark::ClobberMemory();
    }
    CloseScreenSurface(surface);
}
BENCHMARK(BM_LoopIteration)->Arg(0)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace
