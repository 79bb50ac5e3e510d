// LiveStep.h: the live loop's step, which computes only the cells next to the last generation's changes.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "automaton/CellBits.h"
#include "automaton/CellGrid.h"
#include "automaton/RuleTable.h"

// In StepHistory::CompactCells, a cell whose state lies outside 0..7: read the grid for it.
inline constexpr std::uint8_t NotPlainCell = StateByte(-1);

// One bit per word of a CellBits, bit w for word GuardWords + w.
using WordBitsOf = std::array<std::uint64_t, (CellWords + WordBits - 1) / WordBits>;

// What the step knows of the generation it reads: the driver keeps it from one step to the next.
struct StepHistory {
    bool Known = false; // false until a step was taken: the first one computes every cell
    // Where currentGrid differs from the generation before it, and the other one for the step to fill:
    // a step reads one while it writes the other.
    std::array<CellBits, 2> ChangedBits {};
    int Latest = 0; // which of ChangedBits holds the latest changes
    WordBitsOf ChangedWords {}; // the words of the latest changes that may hold a bit
    std::size_t ChangedCount = 0; // how many cells the latest changes hold
    CellBits Interior = InteriorCells();
    // The latest generation a byte a cell, its state for 0..7 and NotPlainCell for any other: the cells
    // near the changes are read from here, a quarter of the cache lines of the grid's 32-bit cells.
    std::array<std::uint8_t, GridCellCount> CompactCells {};

    // What the last step wrote: the whole generation, or only the cells that changed, in ascending order.
    bool WholeGeneration = true;
    std::vector<std::int32_t> ChangedCells;

    const CellBits& Changed() const { return ChangedBits[static_cast<std::size_t>(Latest)]; }
};

// One generation from currentGrid into nextGrid, which must be all 0, for a loop that hands every
// generation it computed over into currentGrid unchanged and lets nothing else write the grids or the
// rules between steps. When much of the field changed, or nothing is known yet, nextGrid gets every cell
// exactly as ComputeGeneration gives it (history.WholeGeneration); otherwise only the cells that changed
// get their new state, listed in history.ChangedCells, and every other cell is left 0, for
// RenderAndCommitChanges to draw and hand over. Either way history notes where the generation differs
// from currentGrid.
void ComputeGenerationNearChanges(StepHistory& history, const CellGrid& currentGrid, const RuleTable& rules,
                                  CellGrid& nextGrid);
