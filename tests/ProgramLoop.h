// ProgramLoop.h: the program's generation loop without presentation, drawing onto an off-screen
// surface of the window's size; what the tests hold faster paths and the tool to.
#pragma once
#include <cstdint>
#include <memory>

#include "automaton/CellGrid.h"
#include "automaton/RuleTable.h"
#include "automaton/TransitionStep.h"
#include "display/RenderPass.h"
#include "display/ScreenSurface.h"

struct ProgramLoop {
    std::unique_ptr<CellGrid> Current = std::make_unique<CellGrid>();
    std::unique_ptr<CellGrid> Next = std::make_unique<CellGrid>();
    Palette Colours {};
    ScreenSurface Surface;
    std::int64_t Done = 0; // iterations run so far

    ProgramLoop()
    {
        BuildPalette(Colours);
        OpenOffscreenSurface(Surface, 640, 480);
    }
    ~ProgramLoop() { CloseScreenSurface(Surface); }
    ProgramLoop(const ProgramLoop&) = delete;
    ProgramLoop& operator=(const ProgramLoop&) = delete;

    // Iterates until `generations` iterations have run, with the program's step or the literal scan.
    void RunTo(const RuleTable& rules, std::int64_t generations, bool byScan = false)
    {
        for (; Done < generations; ++Done) {
            (byScan ? ComputeGenerationByScan : ComputeGeneration)(*Current, rules, *Next);
            RenderAndCommit(*Next, *Current, Colours, Surface);
        }
    }
};
