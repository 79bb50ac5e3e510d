// RuleIndex.h: the rule table arranged for the step, so that a cell costs one lookup instead of a scan.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "automaton/CellGrid.h"
#include "automaton/RuleTable.h"

inline constexpr unsigned StateBits = 3;
inline constexpr std::uint32_t PlainStateMask = (1u << StateBits) - 1; // states 0..7 fit in StateBits
inline constexpr std::size_t TupleCount = std::size_t { 1 } << (5 * StateBits);

// A neighbourhood of states 0..7 as a table index: the cell, then its top, right, bottom and left
// neighbours, from the high bits down, as the digits of the first rotation's code.
constexpr std::uint32_t TupleOf(std::uint32_t c, std::uint32_t t, std::uint32_t r, std::uint32_t b,
                                std::uint32_t l)
{
    return (c << 12) | (t << 9) | (r << 6) | (b << 3) | l;
}

// True when every state whose bits were or-ed into these lies within 0..7.
constexpr bool ArePlainStates(std::uint32_t orOfStates) { return (orOfStates & ~PlainStateMask) == 0; }

// A neighbourhood's code: the cell's state, then four neighbours, as decimal digits. Cells of a hand-made
// grid may hold any value, so the code is formed with 32-bit wrap-around instead of overflowing.
constexpr std::int32_t NeighbourhoodCode(CellState c, CellState first, CellState second, CellState third,
                                         CellState fourth)
{
    const std::uint32_t sum = static_cast<std::uint32_t>(c) * 10000u
        + static_cast<std::uint32_t>(first) * 1000u + static_cast<std::uint32_t>(second) * 100u
        + static_cast<std::uint32_t>(third) * 10u + static_cast<std::uint32_t>(fourth);
    return static_cast<std::int32_t>(sum);
}

// The four rotations, each the cell followed by its neighbours clockwise from one side: top, right,
// bottom, left.
constexpr std::array<std::int32_t, 4> NeighbourhoodRotations(CellState c, CellState t, CellState r, CellState b,
                                                             CellState l)
{
    return { NeighbourhoodCode(c, t, r, b, l), NeighbourhoodCode(c, r, b, l, t), NeighbourhoodCode(c, b, l, t, r),
             NeighbourhoodCode(c, l, t, r, b) };
}

struct RuleIndex {
    std::array<RuleEntry, RuleCount> Source {}; // the entries it was built from
    // What the in-order scan gives each neighbourhood of states 0..7, by TupleOf; always within -9..9.
    alignas(64) std::array<std::int8_t, TupleCount> ByTuple {};
    // Every entry of ByTuple lies within 0..7, so a grid of states 0..7 keeps to them for ever.
    bool Closed = false;
    // The earliest entry of each distinct key, sorted by key, for cells with any other states.
    std::vector<std::pair<std::int32_t, int>> FirstByKey;

    // Exactly what the scan gives a cell of any states.
    CellState StateFor(CellState c, CellState t, CellState r, CellState b, CellState l) const;
};

// The next state of the cell at `cell`, a pointer into a grid's cells: one lookup for states 0..7, the
// index's slower path for any others.
inline CellState StateOfCell(const RuleIndex& index, const CellState* cell)
{
    const CellState c = cell[0], t = cell[-GridWidth], r = cell[1], b = cell[GridWidth], l = cell[-1];
    const auto value = [](CellState state) { return static_cast<std::uint32_t>(state); };
    if (ArePlainStates(value(c) | value(t) | value(r) | value(b) | value(l)))
        return index.ByTuple[TupleOf(value(c), value(t), value(r), value(b), value(l))];
    return index.StateFor(c, t, r, b, l);
}

// The index of this table: built on first use and again whenever the table differs from the one it was
// built from, so that a caller never sees a stale one. One per thread.
const RuleIndex& IndexFor(const RuleTable& rules);
