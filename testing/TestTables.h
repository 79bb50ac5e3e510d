// TestTables.h: rule tables and fields the tests and the benchmarks build on, and how far two grids differ.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "automaton/CellGrid.h"
#include "automaton/RuleTable.h"

// Number of cells in which two grids differ, so a failure says how far apart they are.
inline int Differences(const CellGrid& a, const CellGrid& b)
{
    int count = 0;
    for (std::size_t i = 0; i < a.Cells.size(); ++i)
        count += a.Cells[i] != b.Cells[i];
    return count;
}

// Langton's own table, as the program loads it.
inline RuleTable LangtonsTable()
{
    RuleTable table;
    LoadRuleTable(table, (std::string(LANGTON_DATA_DIR) + "/langton.txt").c_str());
    return table;
}

// Langton's table whose last four rules make lone cells in states 8 and 9, and -1 and -3, blink.
inline RuleTable OddTable()
{
    RuleTable table = LangtonsTable();
    const RuleEntry blinkers[] = { 800009, 900008, -100003, -300001 };
    std::copy(std::begin(blinkers), std::end(blinkers), table.Entries.begin() + RuleCount - 4);
    return table;
}

// A table holding these entries first and 0 after them.
inline RuleTable TableOf(std::initializer_list<RuleEntry> entries)
{
    RuleTable table;
    std::size_t i = 0;
    for (const RuleEntry entry : entries)
        table.Entries[i++] = entry;
    return table;
}

// Pseudo-random numbers that are the same with every standard library (their distributions are not).
struct SplitMix {
    std::uint64_t State;

    std::uint64_t operator()()
    {
        std::uint64_t value = State += 0x9E3779B97F4A7C15u;
        value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
        value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
        return value ^ (value >> 31);
    }
    int Below(int bound) { return static_cast<int>((*this)() % static_cast<std::uint64_t>(bound)); }
};

// A table of states 0..states-1: one entry for each neighbourhood up to rotation (up to the table's
// size, in random order), the cell keeping its state with the given chance in percent and taking a random
// one otherwise; neighbourhoods left out become 0.
inline RuleTable RotationClassTable(std::uint64_t seed, int states, int keepPercent)
{
    SplitMix random { seed };
    std::vector<RuleEntry> entries;
    for (int c = 0; c < states; ++c)
        for (int neighbours = 0; neighbours < states * states * states * states; ++neighbours) {
            const int t = neighbours % states, r = neighbours / states % states,
                      b = neighbours / (states * states) % states,
                      l = neighbours / (states * states * states);
            const int codes[] = { t * 1000 + r * 100 + b * 10 + l, r * 1000 + b * 100 + l * 10 + t,
                                  b * 1000 + l * 100 + t * 10 + r, l * 1000 + t * 100 + r * 10 + b };
            if (codes[0] != *std::min_element(std::begin(codes), std::end(codes)))
                continue; // listed once, in its smallest rotation
            const int next = random.Below(100) < keepPercent ? c : random.Below(states);
            entries.push_back((c * 10000 + codes[0]) * 10 + next);
        }
    for (std::size_t i = entries.size(); i > 1; --i)
        std::swap(entries[i - 1], entries[static_cast<std::size_t>(random.Below(static_cast<int>(i)))]);
    RuleTable table;
    std::copy_n(entries.begin(), std::min<std::size_t>(entries.size(), RuleCount), table.Entries.begin());
    return table;
}

// The interior of grid filled with random states 0..states-1.
inline void FillRandomly(CellGrid& grid, std::uint64_t seed, int states)
{
    SplitMix random { seed };
    for (int y = 1; y < GridHeight - 1; ++y)
        for (int x = 1; x < GridWidth - 1; ++x)
            grid.At(x, y) = random.Below(states);
}

// A table that keeps a random field of its four states (ChaoticField) in turmoil: about 40 percent of the
// cells change in every generation, and the field does not repeat.
inline RuleTable ChaoticTable() { return RotationClassTable(4, 4, 35); }
inline void FillChaoticField(CellGrid& grid) { FillRandomly(grid, 7, 4); }
