// ColonyRun.h: a run that looks at every generation on the way: census, animation and first repeat.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "RepeatSearch.h"
#include "automaton/CellGrid.h"
#include "automaton/RuleTable.h"
#include "display/RenderPass.h"

class CensusTable;
struct ScreenSurface;

// Takes the surface's picture as an animation's next frame: false with a one-line reason in error.
using FrameWriter = std::function<bool(const ScreenSurface& surface, std::string& error)>;

struct ColonyRecording {
    CensusTable* Census = nullptr; // a line for every generation, 0 to the last
    FrameWriter Animation;         // when given, a frame after every Every iterations
    std::int64_t Every = 1;
    bool SettleRepeat = false; // whether the first repeat within the run must be known, however late
    bool DrawLast = false;     // whether the surface must show the picture of the last generation
};

// Runs the given number of loop iterations from the grid passed in (generation 0), leaving in it the
// grid, and on the surface the picture, that the viewer's loop would have after as many. Once the grid
// is seen to repeat, whole periods are skipped: what is recorded stays exactly what a run taken one
// generation at a time gives. repeat receives the first repeat within the run, if there is one and it
// was found (always, with SettleRepeat). False with a one-line reason in error when a write fails.
bool RunColony(CellGrid& grid, const RuleTable& rules, const Palette& palette, ScreenSurface& surface,
               std::int64_t generations, const ColonyRecording& recording,
               const std::function<void(std::int64_t done)>& progress, std::optional<GridRepeat>& repeat,
               std::string& error);
