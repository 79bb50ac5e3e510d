// BenchGrids.h: Langton's colony at a chosen generation, for the benchmarks.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "automaton/CellGrid.h"
#include "automaton/FastForward.h"
#include "automaton/RuleTable.h"

inline RuleTable LangtonsTable()
{
    RuleTable table;
    LoadRuleTable(table, (std::string(LANGTON_DATA_DIR) + "/langton.txt").c_str());
    return table;
}

struct GridPair {
    std::unique_ptr<CellGrid> Current = std::make_unique<CellGrid>();
    std::unique_ptr<CellGrid> Next = std::make_unique<CellGrid>();
};

// The seed grown for the given number of loop iterations.
inline GridPair GrownGrids(const RuleTable& rules, std::int64_t generations)
{
    GridPair grids;
    PlaceSeed(*grids.Current);
    FastForward(*grids.Current, rules, generations);
    return grids;
}
