// The render-and-commit pass, and a whole loop iteration without presentation.
#include <benchmark/benchmark.h>

#include "BenchGrids.h"
#include "automaton/TransitionStep.h"
#include "display/RenderPass.h"
#include "display/ScreenSurface.h"

namespace {

constexpr int SurfaceWidth = 640;
constexpr int SurfaceHeight = 480;

// The pass clears the grid it draws, so each round draws a fresh copy of the full field; the copy is
// timed apart and left out.
void BM_RenderAndCommit(benchmark::State& state)
{
    const RuleTable rules = LangtonsTable();
    GridPair grids = GrownGrids(rules, 5000);
    const CellGrid field = *grids.Current;
    Palette palette;
    BuildPalette(palette);
    ScreenSurface surface;
    OpenOffscreenSurface(surface, SurfaceWidth, SurfaceHeight);
    for (auto _ : state) {
        state.PauseTiming();
        *grids.Next = field;
        state.ResumeTiming();
        RenderAndCommit(*grids.Next, *grids.Current, palette, surface);
        benchmark::ClobberMemory();
    }
    CloseScreenSurface(surface);
}
BENCHMARK(BM_RenderAndCommit)->Unit(benchmark::kMicrosecond);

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
