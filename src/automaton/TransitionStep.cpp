#include "automaton/TransitionStep.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

struct NeighbourhoodCodes {
    std::int32_t Codes[4];
};

// Cells from a hand-made grid may hold any value, so the codes are formed with 32-bit wrap-around
// instead of overflowing.
constexpr std::int32_t Code(CellState c, CellState first, CellState second, CellState third, CellState fourth)
{
    const std::uint32_t sum = static_cast<std::uint32_t>(c) * 10000u
        + static_cast<std::uint32_t>(first) * 1000u + static_cast<std::uint32_t>(second) * 100u
        + static_cast<std::uint32_t>(third) * 10u + static_cast<std::uint32_t>(fourth);
    return static_cast<std::int32_t>(sum);
}

// The four rotations, each the cell followed by its neighbours clockwise from one side.
constexpr NeighbourhoodCodes Rotations(CellState c, CellState t, CellState r, CellState b, CellState l)
{
    return { { Code(c, t, r, b, l), Code(c, r, b, l, t), Code(c, b, l, t, r), Code(c, l, t, r, b) } };
}

constexpr unsigned StateBits = 3;
constexpr unsigned PlainStates = 1u << StateBits; // states 0..7 index the fast table directly
constexpr std::size_t TupleCount = std::size_t { 1 } << (5 * StateBits);
constexpr int NoRule = RuleCount; // later than every real entry

// What the in-order scan gives, precomputed: one lookup per cell whose states are all 0..7,
// and a search over the distinct keys for any other cell.
struct RuleIndex {
    bool Built = false;
    std::array<RuleEntry, RuleCount> Source {};
    std::array<std::int8_t, TupleCount> ByTuple {};
    std::vector<std::pair<std::int32_t, int>> FirstByKey; // sorted by key; the earliest entry of each key

    int FirstEntryFor(std::int32_t code) const
    {
        const auto found
            = std::lower_bound(FirstByKey.begin(), FirstByKey.end(), code,
                               [](const auto& item, std::int32_t key) { return item.first < key; });
        return found != FirstByKey.end() && found->first == code ? found->second : NoRule;
    }

    CellState StateFor(const NeighbourhoodCodes& codes) const
    {
        int first = NoRule;
        for (const std::int32_t code : codes.Codes)
            first = std::min(first, FirstEntryFor(code));
        return first == NoRule ? 0 : NewState(Source[static_cast<std::size_t>(first)]);
    }
};

void Build(RuleIndex& index, const RuleTable& rules)
{
    std::copy_n(rules.Entries.begin(), RuleCount, index.Source.begin());

    index.FirstByKey.clear();
    for (int entry = 0; entry < RuleCount; ++entry)
        index.FirstByKey.emplace_back(RuleKey(index.Source[static_cast<std::size_t>(entry)]), entry);
    std::stable_sort(index.FirstByKey.begin(), index.FirstByKey.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    index.FirstByKey.erase(std::unique(index.FirstByKey.begin(), index.FirstByKey.end(),
                                       [](const auto& a, const auto& b) { return a.first == b.first; }),
                           index.FirstByKey.end());

    for (std::size_t tuple = 0; tuple < TupleCount; ++tuple) {
        const auto state = [tuple](unsigned slot) {
            return static_cast<CellState>((tuple >> (slot * StateBits)) & (PlainStates - 1));
        };
        const CellState newState
            = index.StateFor(Rotations(state(4), state(3), state(2), state(1), state(0)));
        index.ByTuple[tuple] = static_cast<std::int8_t>(newState); // always within -9..9
    }
    index.Built = true;
}

const RuleIndex& IndexFor(const RuleTable& rules)
{
    // Rebuilt whenever the table differs from the one it was built from, so a caller never sees a stale
    // index.
    thread_local RuleIndex index;
    if (!index.Built || !std::equal(index.Source.begin(), index.Source.end(), rules.Entries.begin()))
        Build(index, rules);
    return index;
}

// True when every state whose bits were or-ed into these lies within 0..7.
constexpr bool ArePlainStates(std::uint32_t orOfStates) { return (orOfStates & ~(PlainStates - 1)) == 0; }

// A cell and its four neighbours, as unsigned values so that any state can be tested and shifted.
struct Neighbourhood {
    std::uint32_t C, T, R, B, L;
};

Neighbourhood ReadNeighbourhood(const CellState* above, const CellState* row, const CellState* below, int x)
{
    const auto value = [](CellState state) { return static_cast<std::uint32_t>(state); };
    return { value(row[x]), value(above[x]), value(row[x + 1]), value(below[x]), value(row[x - 1]) };
}

constexpr std::uint32_t TupleOf(const Neighbourhood& cells)
{
    return (cells.C << 12) | (cells.T << 9) | (cells.R << 6) | (cells.B << 3) | cells.L;
}

CellState StateOf(const RuleIndex& index, const Neighbourhood& cells)
{
    if (ArePlainStates(cells.C | cells.T | cells.R | cells.B | cells.L))
        return index.ByTuple[TupleOf(cells)];
    const auto state = [](std::uint32_t value) { return static_cast<CellState>(value); };
    return index.StateFor(
        Rotations(state(cells.C), state(cells.T), state(cells.R), state(cells.B), state(cells.L)));
}

} // namespace

void ComputeGenerationByScan(const CellGrid& currentGrid, const RuleTable& rules, CellGrid& nextGrid)
{
    for (int y = 1; y < GridHeight - 1; ++y)
        for (int x = 1; x < GridWidth - 1; ++x) {
            const NeighbourhoodCodes codes
                = Rotations(currentGrid.At(x, y), currentGrid.At(x, y - 1), currentGrid.At(x + 1, y),
                            currentGrid.At(x, y + 1), currentGrid.At(x - 1, y));
            for (int entry = 0; entry < RuleCount; ++entry) {
                const RuleEntry rule = rules.Entries[static_cast<std::size_t>(entry)];
                const std::int32_t key = RuleKey(rule);
                if (key == codes.Codes[0] || key == codes.Codes[1] || key == codes.Codes[2]
                    || key == codes.Codes[3]) {
                    nextGrid.At(x, y) = NewState(rule);
                    break;
                }
            }
        }
}

void ComputeGeneration(const CellGrid& currentGrid, const RuleTable& rules, CellGrid& nextGrid)
{
    const RuleIndex& index = IndexFor(rules);
    for (int y = 1; y < GridHeight - 1; ++y) {
        const CellState* above = &currentGrid.At(0, y - 1);
        const CellState* row = &currentGrid.At(0, y);
        const CellState* below = &currentGrid.At(0, y + 1);
        CellState* out = &nextGrid.At(0, y);
        // The common case: the row's neighbourhoods as table indices (a sweep the compiler vectorises),
        // then one lookup per cell. Any state outside 0..7 sends the row down the general path.
        std::array<std::uint32_t, GridWidth> tuples; // 32-bit lanes: no narrowing in the sweep
        std::uint32_t allBits = 0;
        for (int x = 1; x < GridWidth - 1; ++x) {
            const Neighbourhood cells = ReadNeighbourhood(above, row, below, x);
            allBits |= cells.C | cells.T | cells.R | cells.B | cells.L;
            tuples[static_cast<std::size_t>(x)] = TupleOf(cells);
        }
        if (ArePlainStates(allBits)) {
            for (int x = 1; x < GridWidth - 1; ++x)
                out[x] = index.ByTuple[tuples[static_cast<std::size_t>(x)] & (TupleCount - 1)];
            continue;
        }
        for (int x = 1; x < GridWidth - 1; ++x)
            out[x] = StateOf(index, ReadNeighbourhood(above, row, below, x));
    }
}

void ComputeCells(const CellGrid& currentGrid, const RuleTable& rules, std::span<const std::int32_t> cells,
                  std::span<CellState> states)
{
    assert(states.size() >= cells.size());
    const RuleIndex& index = IndexFor(rules);
    const CellState* grid = currentGrid.Cells.data();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        assert(cells[i] % GridWidth != 0 && cells[i] % GridWidth != GridWidth - 1);
        assert(cells[i] > GridWidth && cells[i] < GridCellCount - GridWidth);
        const CellState* row = grid + cells[i];
        states[i] = StateOf(index, ReadNeighbourhood(row - GridWidth, row, row + GridWidth, 0));
    }
}
