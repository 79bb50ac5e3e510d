// ProgramDriver.h: start-up, the generation loop and shut-down, in their fixed order.
#pragma once
#include <cstdint>
#include <functional>

struct CellGrid;
struct DisplayWindow;
struct ScreenSurface;

// InitScreenSystem, then the window, then the surface in it; each only if the one before succeeded.
bool OpenDisplay(DisplayWindow& window, ScreenSurface& surface);

// Releases the surface, then the window, then the platform; safe after any failure of OpenDisplay.
void ShutDown(DisplayWindow& window, ScreenSurface& surface);

// What a loop observer hears after each step of an iteration.
enum class LoopStep { Computed, Rendered, Presented, Polled };
struct LoopReport {
    LoopStep Step;
    std::int32_t PollResult; // for Polled: what PollWindowEvent returned
    const CellGrid& CurrentGrid;
    const DisplayWindow& Window;
    const ScreenSurface& Surface;
};
using LoopObserver = std::function<void(const LoopReport&)>;

// The whole program. Always returns 0, the process's exit code. The observer lets a test follow
// the real loop from inside; the program passes none.
int RunProgram(const LoopObserver& observer = {});

// The platform's start-up, then the whole program: the one entry that every platform's main calls (on
// Linux through the program module that the executable loads, which exports it by this name). Returns the
// process's exit code, always 0.
extern "C" int LangtonRunViewer();
