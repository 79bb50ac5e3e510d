// FaultyFrames.cpp: the real program with a fault that the checks must catch, chosen when it is built:
//   LANGTON_FAULT_WRONG_PIXEL  one pixel of every third frame is one step off its colour;
//   LANGTON_FAULT_BUSY_FRAMES  every frame spins 4 ms more, some 25 % of a core at 60 Hz.
// A check that let them pass would be blind to such faults.
#include <chrono>
#include <cstdint>

#include "automaton/ProgramDriver.h"
#include "display/Platform.h"
#include "display/ScreenSurface.h"

int main()
{
    StartPlatform();
    [[maybe_unused]] std::uint64_t frames = 0;
    [[maybe_unused]] Colour kept = 0;
    return RunProgram([&](const LoopReport& report) {
#if defined(LANGTON_FAULT_WRONG_PIXEL)
        // The loop owns the surface; the fault goes in between drawing and presenting, and is gone
        // again before the next drawing, so that the program's own picture stays right.
        auto& surface = const_cast<ScreenSurface&>(report.Surface);
        // An odd column and row: not the corner pixel of a cell's box, which the cells are read from.
        // Noted as changed, as drawing does, so that the layer takes it.
        const std::size_t wrong = 201 * static_cast<std::size_t>(surface.Width) + 321;
        if (wrong >= surface.BackBuffer.size())
            return;
        if (report.Step == LoopStep::Rendered && ++frames % 3 == 0) {
            kept = surface.BackBuffer[wrong];
            surface.BackBuffer[wrong] = kept ^ MakeColour(0, 0, 1);
            MarkChanged(surface, 321, 201, 322, 202);
        } else if (report.Step == LoopStep::Presented && frames % 3 == 0) {
            surface.BackBuffer[wrong] = kept;
            MarkChanged(surface, 321, 201, 322, 202);
        }
#elif defined(LANGTON_FAULT_BUSY_FRAMES)
        if (report.Step == LoopStep::Presented) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
#else
#error "no fault chosen"
#endif
    });
}
