#include "automaton/LiveStep.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "automaton/RuleIndex.h"
#include "automaton/TransitionStep.h"

namespace {

// Past this many changed cells, whose neighbourhoods hold three to five times as many cells to compute,
// the whole step is cheaper: a listed cell, read from the compact copy, costs about a twentieth of the
// whole step's cost for every cell.
constexpr std::size_t MostChangedCells = GridCellCount / 20;

// Bit w of words, moved by offset places (towards higher bits for a positive one), for |offset| < 64.
WordBitsOf Shifted(const WordBitsOf& words, int offset)
{
    WordBitsOf moved {};
    const auto count = static_cast<unsigned>(offset < 0 ? -offset : offset);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (offset > 0)
            moved[i] = words[i] << count | (i > 0 ? words[i - 1] >> (WordBits - count) : 0);
        else if (offset < 0)
            moved[i] = words[i] >> count | (i + 1 < words.size() ? words[i + 1] << (WordBits - count) : 0);
        else
            moved[i] = words[i];
    }
    // Nothing past the last word of cells.
    moved.back() &= ~std::uint64_t { 0 } >> (words.size() * WordBits - CellWords);
    return moved;
}

// The words whose neighbourhoods (see Neighbourhood) read a word of changed: the same word, the ones
// beside it and those of the rows above and below.
WordBitsOf WordsToScan(const WordBitsOf& changed)
{
    constexpr int rowWords = GridWidth / WordBits;
    WordBitsOf scan {};
    for (const int offset : { -rowWords - 1, -rowWords, -1, 0, 1, rowWords, rowWords + 1 }) {
        const WordBitsOf moved = Shifted(changed, offset);
        for (std::size_t i = 0; i < scan.size(); ++i)
            scan[i] |= moved[i];
    }
    return scan;
}

static_assert(OtherStates == PlainStateMask + 1, "the compact copy holds the states the rule index reads");

// The next state of a cell, read from the compact copy where its neighbourhood is of states 0..7 and
// from the grid otherwise; current is the cell's state now.
inline CellState StateOfCompactCell(const RuleIndex& index, const std::uint8_t* compact,
                                    const CellState* cell, CellState& current)
{
    const std::uint32_t c = compact[0], t = compact[-GridWidth], r = compact[1], b = compact[GridWidth],
                        l = compact[-1];
    if (ArePlainStates(c | t | r | b | l)) {
        current = static_cast<CellState>(c);
        return index.ByTuple[TupleOf(c, t, r, b, l)];
    }
    current = cell[0];
    return StateOfCell(index, cell);
}

// Where the two grids differ, as bits, 64 cells at a time, with the compact copy of after; returns how
// many cells differ.
std::size_t NoteDifferences(const CellGrid& before, const CellGrid& after, CellBits& changed,
                            WordBitsOf& words, std::uint8_t* compact)
{
    const CellState* was = before.Cells.data();
    const CellState* now = after.Cells.data();
    std::size_t count = 0;
    words.fill(0);
    for (std::size_t word = 0; word < CellWords; ++word) {
        const std::size_t first = word * WordBits;
        const std::size_t cells = std::min(WordBits, GridCellCount - first);
        std::uint64_t bits = 0;
        for (std::size_t k = 0; k < cells; ++k) {
            bits |= std::uint64_t { was[first + k] != now[first + k] } << k;
            compact[first + k] = StateByte(now[first + k]);
        }
        changed[GuardWords + word] = bits;
        words[word / WordBits] |= std::uint64_t { bits != 0 } << (word % WordBits);
        count += static_cast<std::size_t>(std::popcount(bits));
    }
    return count;
}

void ComputeWhole(StepHistory& history, const CellGrid& currentGrid, const RuleTable& rules, CellGrid& nextGrid)
{
    ComputeGeneration(currentGrid, rules, nextGrid);
    history.ChangedCount = NoteDifferences(currentGrid, nextGrid, history.ChangedBits[0],
                                           history.ChangedWords, history.CompactCells.data());
    history.ChangedBits[1] = CellBits {};
    history.Latest = 0;
    history.Known = true;
    history.WholeGeneration = true;
    history.ChangedCells.clear();
}

} // namespace

void ComputeGenerationNearChanges(StepHistory& history, const CellGrid& currentGrid, const RuleTable& rules,
                                  CellGrid& nextGrid)
{
    if (!history.Known || history.ChangedCount > MostChangedCells) {
        ComputeWhole(history, currentGrid, rules, nextGrid);
        return;
    }
    // A cell's next state depends only on itself and its four neighbours: one none of which changed keeps
    // its state. Only the words near a change are looked at, so that the memory a frame passes through,
    // which mostly left the caches during the sleep before it, stays small.
    const RuleIndex& index = IndexFor(rules);
    // The lookup table, whose entries the cells will ask for in no order, is asked for whole.
    for (std::size_t entry = 0; entry < TupleCount; entry += 64)
        __builtin_prefetch(&index.ByTuple[entry]);
    const CellBits& changed = history.ChangedBits[static_cast<std::size_t>(history.Latest)];
    CellBits& fresh = history.ChangedBits[static_cast<std::size_t>(1 - history.Latest)]; // all 0
    const WordBitsOf scan = WordsToScan(history.ChangedWords);
    WordBitsOf freshWords {};
    const CellState* const grid = currentGrid.Cells.data();
    const std::uint8_t* const compact = history.CompactCells.data();
    history.ChangedCells.clear();
    for (std::size_t group = 0; group < scan.size(); ++group) {
        for (std::uint64_t words = scan[group]; words != 0; words &= words - 1) {
            const std::size_t word = group * WordBits + static_cast<std::size_t>(std::countr_zero(words));
            const std::size_t at = GuardWords + word;
            const std::uint64_t candidates = Neighbourhood(changed, at) & history.Interior[at];
            if (const std::uint64_t later = words & (words - 1); later != 0) {
                // The next word's cells, with the rows above and below them, are asked for now.
                const std::size_t ahead
                    = (group * WordBits + static_cast<std::size_t>(std::countr_zero(later))) * WordBits;
                const auto clamped
                    = [](std::size_t cell) { return std::min(cell, std::size_t { GridCellCount - 1 }); };
                for (const std::size_t first : { ahead, ahead + WordBits }) {
                    __builtin_prefetch(compact + clamped(first >= GridWidth ? first - GridWidth : 0));
                    __builtin_prefetch(compact + clamped(first));
                    __builtin_prefetch(compact + clamped(first + GridWidth));
                }
                __builtin_prefetch(&nextGrid.Cells[ahead], 1);
            }
            std::uint64_t freshBits = 0;
            for (std::uint64_t bits = candidates; bits != 0; bits &= bits - 1) {
                const auto offset = static_cast<unsigned>(std::countr_zero(bits));
                const std::size_t cell = word * WordBits + offset;
                CellState current = 0;
                const CellState state = StateOfCompactCell(index, compact + cell, grid + cell, current);
                if (state == current)
                    continue;
                freshBits |= std::uint64_t { 1 } << offset;
                history.ChangedCells.push_back(static_cast<std::int32_t>(cell));
                nextGrid.Cells[cell] = state;
            }
            fresh[at] = freshBits;
            freshWords[group] |= std::uint64_t { freshBits != 0 } << (word % WordBits);
        }
    }
    // The old changes are cleared where they may be, for the step after next to fill.
    CellBits& old = history.ChangedBits[static_cast<std::size_t>(history.Latest)];
    for (std::size_t group = 0; group < history.ChangedWords.size(); ++group)
        for (std::uint64_t words = history.ChangedWords[group]; words != 0; words &= words - 1)
            old[GuardWords + group * WordBits + static_cast<std::size_t>(std::countr_zero(words))] = 0;
    // The compact copy follows once every cell was computed from the generation before.
    for (const std::int32_t cell : history.ChangedCells)
        history.CompactCells[static_cast<std::size_t>(cell)]
            = StateByte(nextGrid.Cells[static_cast<std::size_t>(cell)]);
    history.Latest = 1 - history.Latest;
    history.ChangedWords = freshWords;
    history.ChangedCount = history.ChangedCells.size();
    history.WholeGeneration = false;
}
