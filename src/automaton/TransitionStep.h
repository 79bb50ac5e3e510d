// TransitionStep.h: one generation of the automaton.
#pragma once
#include <cstdint>
#include <span>

#include "automaton/CellGrid.h"
#include "automaton/RuleTable.h"

// Computes every interior cell of nextGrid (which must be all 0) from currentGrid.
// Gives each cell exactly what a first-match scan of the 219 rules over the four rotations gives.
void ComputeGeneration(const CellGrid& currentGrid, const RuleTable& rules, CellGrid& nextGrid);

// The plain in-order scan over the rules: the reference the fast step is held to.
void ComputeGenerationByScan(const CellGrid& currentGrid, const RuleTable& rules, CellGrid& nextGrid);

// Computes only the listed interior cells (indices into CellGrid::Cells), each exactly as ComputeGeneration
// would, into the matching slots of states; for callers that know which cells can change.
void ComputeCells(const CellGrid& currentGrid, const RuleTable& rules, std::span<const std::int32_t> cells,
                  std::span<CellState> states);
