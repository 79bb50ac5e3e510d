// ProgramDriver.cpp: owns every object of the run and calls on them in the one order that works.
#include "automaton/ProgramDriver.h"

#include <memory>

#include "automaton/CellGrid.h"
#include "automaton/LiveStep.h"
#include "automaton/RuleTable.h"
#include "automaton/TransitionStep.h"
#include "display/DisplayWindow.h"
#include "display/Platform.h"
#include "display/RenderPass.h"
#include "display/ScreenSurface.h"

namespace {

constexpr int MainWindowNumber = 0;
constexpr int ClientWidth = 640;
constexpr int ClientHeight = 480;
constexpr const char* WindowTitle = "Langton's loops";

void Report(const LoopObserver& observer, LoopStep step, std::int32_t pollResult, const CellGrid& currentGrid,
            const DisplayWindow& window, const ScreenSurface& surface)
{
    if (observer)
        observer(LoopReport { step, pollResult, currentGrid, window, surface });
}

} // namespace

bool OpenDisplay(DisplayWindow& window, ScreenSurface& surface)
{
    return InitScreenSystem() != 0
        && CreateDisplayWindow(window, MainWindowNumber, 0, 0, ClientWidth, ClientHeight, WindowTitle,
                               DisplayWindowStyle)
        != nullptr
        && OpenScreenInWindow(surface, DisplayWindowHandle(window, MainWindowNumber), 0, 0, ClientWidth,
                              ClientHeight, 0, 0, 0)
        != 0;
}

void ShutDown(DisplayWindow& window, ScreenSurface& surface)
{
    CloseScreenSurface(surface);
    ReleaseWindows(window);
    ReleaseScreenSystem();
}

int RunProgram(const LoopObserver& observer)
{
    RuleTable rules;
    Palette palette {};
    BuildPalette(palette);
    LoadRuleTable(rules, RuleFileName);

    // Each grid is about 250 KB: keep them off the stack.
    auto nextGrid = std::make_unique<CellGrid>();
    auto currentGrid = std::make_unique<CellGrid>();
    PlaceSeed(*currentGrid);

    DisplayWindow window;
    ScreenSurface surface;
    if (OpenDisplay(window, surface)) {
        // Each generation is handed over unchanged and nothing else writes the grids: after the first,
        // only the cells next to a change are computed, and only those that changed are drawn and handed
        // over.
        auto history = std::make_unique<StepHistory>();
        std::int32_t event = 0;
        do {
            ComputeGenerationNearChanges(*history, *currentGrid, rules, *nextGrid);
            Report(observer, LoopStep::Computed, 0, *currentGrid, window, surface);
            if (history->WholeGeneration)
                RenderAndCommit(*nextGrid, *currentGrid, palette, surface);
            else
                RenderAndCommitChanges(*nextGrid, *currentGrid, history->ChangedCells, palette, surface);
            Report(observer, LoopStep::Rendered, 0, *currentGrid, window, surface);
            PresentFrame(surface);
            Report(observer, LoopStep::Presented, 0, *currentGrid, window, surface);
            event = PollWindowEvent(window);
            Report(observer, LoopStep::Polled, event, *currentGrid, window, surface);
        } while (event != CloseWindowEvent);
    }
    ShutDown(window, surface);
    return 0;
}

int LangtonRunViewer()
{
    StartPlatform();
    return RunProgram();
}
