// LiveStep.h: the live loop's step, which computes only the cells next to the last generation's changes.
#pragma once
#include <cstdint>
#include <vector>

#include "automaton/CellBits.h"
#include "automaton/CellGrid.h"
#include "automaton/RuleTable.h"

// What the step knows of the generation it reads: the driver keeps it from one step to the next.
struct StepHistory {
    bool Known = false; // false until a step was taken: the first one computes every cell
    CellBits Changed {}; // where currentGrid differs from the generation before it
    CellBits Interior = InteriorCells();
    std::vector<std::int32_t> Candidates;
    std::vector<CellState> States;

    // What the last step wrote: the whole generation, or only the cells that changed, in ascending order.
    bool WholeGeneration = true;
    std::vector<std::int32_t> ChangedCells;
};

// One generation from currentGrid into nextGrid, which must be all 0, for a loop that hands every
// generation it computed over into currentGrid unchanged and lets nothing else write the grids or the
// rules between steps. When most of the field changed, or nothing is known yet, nextGrid gets every cell
// exactly as ComputeGeneration gives it (history.WholeGeneration); otherwise only the cells that changed
// get their new state, listed in history.ChangedCells, and every other cell is left 0, for
// RenderAndCommitChanges to draw and hand over. Either way history notes where the generation differs
// from currentGrid.
void ComputeGenerationNearChanges(StepHistory& history, const CellGrid& currentGrid, const RuleTable& rules,
                                  CellGrid& nextGrid);
