// The program's own loop (RunProgram) on the headless layer: every generation computed, drawn, presented
// into a window in memory and polled for, as the viewer runs, with no display to wait for. A run is the
// first range(0) generations from the seed, with the rule file the program ships with.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>

#include "automaton/ProgramDriver.h"
#include "display/ScreenSurface.h"
#include "display/headless/Headless.h"

namespace {

void BM_DriverLoop(benchmark::State& state)
{
    if (chdir(LANGTON_DATA_DIR) != 0) { // the program reads langton.txt from its working directory
        state.SkipWithError("no data folder");
        return;
    }
    const auto generations = static_cast<std::uint64_t>(state.range(0));
    std::uint64_t presented = 0;
    for (auto _ : state) {
        presented = 0;
        SetHeadlessPollScript([&](WindowHandle window) {
            if (presented == generations)
                QueueHeadlessInput(window, HeadlessInput::CloseRequest);
        });
        RunProgram([&](const LoopReport& report) {
            if (report.Step == LoopStep::Presented)
                presented = report.Surface.PresentedFrames;
        });
    }
    SetHeadlessPollScript({});
    if (presented != generations + 1) // the close request's poll, then one more generation
        state.SkipWithError("the loop did not run as long as asked");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(presented));
}
BENCHMARK(BM_DriverLoop)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
