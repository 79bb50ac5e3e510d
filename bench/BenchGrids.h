// BenchGrids.h: the fields the benchmarks run on: Langton's colony at a chosen generation, and a field in
// turmoil under a table that keeps it so.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "TestTables.h"
#include "automaton/CellGrid.h"
#include "automaton/FastForward.h"
#include "automaton/KernelChoice.h"
#include "automaton/RuleTable.h"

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

// ChaoticTable's random field, once its first stir has settled: about 40 percent of it changes in every
// generation from then on.
inline GridPair ChaoticGrids()
{
    GridPair grids;
    FillChaoticField(*grids.Current);
    FastForward(*grids.Current, ChaoticTable(), 100);
    return grids;
}

// For a benchmark's lifetime, the portable loops in place of the AVX2 ones.
struct PortableKernelsOnly {
    PortableKernelsOnly() { UsePortableKernelsOnly(true); }
    ~PortableKernelsOnly() { UsePortableKernelsOnly(false); }
    PortableKernelsOnly(const PortableKernelsOnly&) = delete;
    PortableKernelsOnly& operator=(const PortableKernelsOnly&) = delete;
};
