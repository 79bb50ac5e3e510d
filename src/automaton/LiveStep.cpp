#include "automaton/LiveStep.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <span>

#include "automaton/TransitionStep.h"

namespace {

// Past this many candidates the whole step, which costs about a tenth of a candidate per cell, is cheaper.
constexpr std::size_t MostCandidates = GridCellCount / 10;

// Where the two grids differ, as bits, 64 cells at a time.
void NoteDifferences(const CellGrid& before, const CellGrid& after, CellBits& changed)
{
    const CellState* was = before.Cells.data();
    const CellState* now = after.Cells.data();
    for (std::size_t word = 0; word < CellWords; ++word) {
        const std::size_t first = word * WordBits;
        const std::size_t count = std::min(WordBits, GridCellCount - first);
        std::uint64_t bits = 0;
        for (std::size_t k = 0; k < count; ++k)
            bits |= std::uint64_t { was[first + k] != now[first + k] } << k;
        changed[GuardWords + word] = bits;
    }
}

void ComputeWhole(StepHistory& history, const CellGrid& currentGrid, const RuleTable& rules, CellGrid& nextGrid)
{
    ComputeGeneration(currentGrid, rules, nextGrid);
    NoteDifferences(currentGrid, nextGrid, history.Changed);
    history.Known = true;
    history.WholeGeneration = true;
    history.ChangedCells.clear();
}

} // namespace

void ComputeGenerationNearChanges(StepHistory& history, const CellGrid& currentGrid, const RuleTable& rules,
                                  CellGrid& nextGrid)
{
    if (!history.Known) {
        ComputeWhole(history, currentGrid, rules, nextGrid);
        return;
    }
    // A cell's next state depends only on itself and its four neighbours: one none of which changed keeps
    // its state.
    history.Candidates.resize(GridCellCount);
    std::size_t count = 0;
    for (std::size_t word = GuardWords; word < GuardWords + CellWords; ++word) {
        for (std::uint64_t bits = Neighbourhood(history.Changed, word) & history.Interior[word]; bits != 0;
             bits &= bits - 1)
            history.Candidates[count++] = static_cast<std::int32_t>(
                (word - GuardWords) * WordBits + static_cast<std::size_t>(std::countr_zero(bits)));
        if (count > MostCandidates) {
            ComputeWhole(history, currentGrid, rules, nextGrid);
            return;
        }
    }
    history.States.resize(GridCellCount);
    const std::span candidates(history.Candidates.data(), count);
    const std::span states(history.States.data(), count);
    ComputeCells(currentGrid, rules, candidates, states);

    // Only what changed is written: the rest of the field is the generation currentGrid holds, and the
    // memory a whole copy would pass through costs far more than the step's own work.
    std::fill(history.Changed.begin(), history.Changed.end(), 0);
    history.ChangedCells.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const auto cell = static_cast<std::size_t>(candidates[i]);
        if (i + PrefetchDistance < count)
            __builtin_prefetch(&nextGrid.Cells[static_cast<std::size_t>(candidates[i + PrefetchDistance])], 1);
        if (states[i] == currentGrid.Cells[cell])
            continue;
        SetBit(history.Changed, cell, true);
        history.ChangedCells.push_back(candidates[i]);
        nextGrid.Cells[cell] = states[i];
    }
    history.WholeGeneration = false;
}
