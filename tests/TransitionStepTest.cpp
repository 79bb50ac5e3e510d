#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "SanitizedBuild.h"
#include "TestTables.h"
#include "automaton/CellGrid.h"
#include "automaton/KernelChoice.h"
#include "automaton/RuleTable.h"
#include "automaton/TransitionStep.h"

#include "KernelPaths.h"

namespace {

class ComputeGenerationPaths : public KernelPaths { };

// One generation both ways; returns the number of cells that differ.
int CompareSteps(const CellGrid& current, const RuleTable& rules, CellGrid& fast)
{
    auto literal = std::make_unique<CellGrid>();
    fast = CellGrid {};
    ComputeGeneration(current, rules, fast);
    ComputeGenerationByScan(current, rules, *literal);
    int differences = 0;
    for (int i = 0; i < GridCellCount; ++i)
        differences += fast.Cells[static_cast<std::size_t>(i)] != literal->Cells[static_cast<std::size_t>(i)];
    return differences;
}

bool FrameIsEmpty(const CellGrid& grid)
{
    for (int x = 0; x < GridWidth; ++x)
        if (grid.At(x, 0) != 0 || grid.At(x, GridHeight - 1) != 0)
            return false;
    for (int y = 0; y < GridHeight; ++y)
        if (grid.At(0, y) != 0 || grid.At(GridWidth - 1, y) != 0)
            return false;
    return true;
}

struct RotationCase {
    const char* Side;
    int Dx, Dy;
};

TEST(ComputeGeneration, MatchesEachOfTheFourRotations)
{
    // Entry 12: key 1 (C=0, T=0, R=0, B=0, L=1), new state 2. Any side holding the 1 matches.
    const RotationCase cases[]
        = { { "left", -1, 0 }, { "top", 0, -1 }, { "right", 1, 0 }, { "bottom", 0, 1 } };
    for (const auto& item : cases) {
        for (const bool useScan : { false, true }) {
            auto current = std::make_unique<CellGrid>();
            auto next = std::make_unique<CellGrid>();
            current->At(50 + item.Dx, 60 + item.Dy) = 1;
            const RuleTable rules = TableOf({ 12 });
            (useScan ? ComputeGenerationByScan : ComputeGeneration)(*current, rules, *next);
            EXPECT_EQ(next->At(50, 60), 2) << item.Side << (useScan ? " (scan)" : "");
        }
    }
}

TEST(ComputeGeneration, EarliestMatchingEntryWins)
{
    auto current = std::make_unique<CellGrid>();
    current->At(10, 10) = 3;
    current->At(10, 9) = 1; // top neighbour of (10, 10)
    // Codes of (10, 10): 31000, 30001, 30010, 30100. The later entries match other rotations or repeat a key.
    const RuleTable rules = TableOf({ 500, 301004, 300105, 310006, 301007 });
    auto next = std::make_unique<CellGrid>();
    EXPECT_EQ(CompareSteps(*current, rules, *next), 0);
    EXPECT_EQ(next->At(10, 10), 4);

    const RuleTable swapped = TableOf({ 310006, 301004 });
    EXPECT_EQ(CompareSteps(*current, swapped, *next), 0);
    EXPECT_EQ(next->At(10, 10), 6);
}

TEST(ComputeGeneration, EmptyTableClearsTheField)
{
    auto current = std::make_unique<CellGrid>();
    PlaceSeed(*current);
    auto next = std::make_unique<CellGrid>();
    ComputeGeneration(*current, RuleTable {}, *next);
    EXPECT_EQ(next->Cells, CellGrid {}.Cells);
}

TEST_P(ComputeGenerationPaths, FrameCellsAreNeverWritten)
{
    // A table where every neighbourhood seen along the frame would become 5, were the frame computed.
    RuleTable rules;
    for (int i = 0; i < RuleCount; ++i)
        rules.Entries[static_cast<std::size_t>(i)] = 5;
    auto current = std::make_unique<CellGrid>();
    for (int x = 0; x < GridWidth; ++x)
        for (int y = 0; y < GridHeight; ++y)
            current->At(x, y) = (x + y) % 8;
    auto next = std::make_unique<CellGrid>();
    ComputeGeneration(*current, rules, *next);
    EXPECT_TRUE(FrameIsEmpty(*next));
    EXPECT_EQ(next->At(1, 1), 0);                        // code 2*10000+1*1000+..., not key 0
    ComputeGeneration(*current, TableOf({ 15 }), *next); // key 1 never matches here
    EXPECT_TRUE(FrameIsEmpty(*next));
}

TEST_P(ComputeGenerationPaths, EdgeCellsSeeTheEmptyFrame)
{
    // (1, 100) has only its right neighbour set: codes 10, 100, 1000 and 1 for the four rotations.
    auto current = std::make_unique<CellGrid>();
    current->At(2, 100) = 1;
    current->At(318, 199) = 1; // left neighbour of (319, 199)
    auto next = std::make_unique<CellGrid>();
    ComputeGeneration(*current, TableOf({ 12 }), *next);
    EXPECT_EQ(next->At(1, 100), 2);
    EXPECT_EQ(next->At(319, 199), 2);
}

TEST_P(ComputeGenerationPaths, AgreesWithTheScanOnLangtonsLoopForThousandsOfGenerations)
{
    const RuleTable rules = LangtonsTable();
    auto current = std::make_unique<CellGrid>();
    auto next = std::make_unique<CellGrid>();
    PlaceSeed(*current);
    int liveCells = 0;
    for (int generation = 1; generation <= 3000; ++generation) {
        // The scan is slow on a crowded field, so it checks every generation early on and a sample later.
        if (generation <= 200 || generation % 50 == 0) {
            ASSERT_EQ(CompareSteps(*current, rules, *next), 0) << "generation " << generation;
        } else {
            *next = CellGrid {};
            ComputeGeneration(*current, rules, *next);
        }
        ASSERT_TRUE(FrameIsEmpty(*next)) << "generation " << generation;
        *current = *next;
    }
    for (const CellState state : current->Cells) {
        ASSERT_GE(state, 0);
        ASSERT_LE(state, 7);
        liveCells += state != 0;
    }
    EXPECT_GT(liveCells, 10000); // a colony, not a dead field
}

// A neighbourhood code as the step forms it, in 32 bits with wrap-around for cells of any value.
std::int32_t WrappedCode(CellState c, CellState first, CellState second, CellState third, CellState fourth)
{
    const auto u = [](CellState state) { return static_cast<std::uint32_t>(state); };
    return static_cast<std::int32_t>(u(c) * 10000u + u(first) * 1000u + u(second) * 100u + u(third) * 10u
                                     + u(fourth));
}

// Tables whose keys are drawn from neighbourhoods that really occur, so that rules fire,
// with duplicates, negative entries and new states 8 and 9 mixed in.
RuleTable RandomTable(std::mt19937& random, const CellGrid& grid, bool invalid)
{
    RuleTable table;
    std::uniform_int_distribution<int> pickX(1, GridWidth - 2), pickY(1, GridHeight - 2);
    std::uniform_int_distribution<int> pickState(0, invalid ? 9 : 7), coin(0, 9);
    const int count = std::uniform_int_distribution<int>(1, RuleCount)(random);
    for (int i = 0; i < count; ++i) {
        const int x = pickX(random), y = pickY(random);
        const CellState c = grid.At(x, y), t = grid.At(x, y - 1), r = grid.At(x + 1, y),
                        b = grid.At(x, y + 1), l = grid.At(x - 1, y);
        // Any rotation of the real neighbourhood, or a random key now and then.
        const std::int64_t codes[]
            = { WrappedCode(c, t, r, b, l), WrappedCode(c, r, b, l, t),
                static_cast<std::int64_t>(random() % 80000), -static_cast<std::int64_t>(random() % 100000) };
        const std::int64_t key = codes[static_cast<std::size_t>(coin(random) % (invalid ? 4 : 3))];
        std::int64_t entry = key * 10 + (key < 0 ? -pickState(random) : pickState(random));
        if (invalid && coin(random) == 0)
            entry = -entry;
        if (invalid && coin(random) == 1)
            entry = static_cast<std::int32_t>(random());
        table.Entries[static_cast<std::size_t>(i)] = static_cast<RuleEntry>(entry);
    }
    return table;
}

TEST_P(ComputeGenerationPaths, AgreesWithTheScanOnRandomTables)
{
    std::mt19937 random(20261222);
    const RuleTable langton = LangtonsTable();
    for (int round = 0; round < 60; ++round) {
        const bool invalid = round % 2 == 1;
        auto current = std::make_unique<CellGrid>();
        auto next = std::make_unique<CellGrid>();
        PlaceSeed(*current);
        // Start from a busier field than the seed now and then.
        for (int warmUp = round % 3 * 40; warmUp > 0; --warmUp) {
            *next = CellGrid {};
            ComputeGeneration(*current, langton, *next);
            *current = *next;
        }
        const RuleTable rules = RandomTable(random, *current, invalid);
        for (int generation = 0; generation < 8; ++generation) {
            ASSERT_EQ(CompareSteps(*current, rules, *next), 0)
                << "round " << round << ", generation " << generation;
            *current = *next;
        }
    }
}

TEST_P(ComputeGenerationPaths, AgreesWithTheScanOnAnyCellValues)
{
    // States outside 0..7 arise from bad tables; hand-made grids may hold anything at all, in the frame
    // too. Many odd cells, or a few among plain ones: a cell is recomputed on its own only next to one.
    struct Case {
        int OddPerMille;
        bool WithLangtonsTable;
    };
    const Case cases[] = { { 300, true }, { 300, false }, { 10, true }, { 10, false }, { 1, true } };
    std::mt19937 random(7);
    const RuleTable langton = LangtonsTable();
    for (const Case& item : cases) {
        SCOPED_TRACE(testing::Message() << item.OddPerMille << " per mille odd");
        auto current = std::make_unique<CellGrid>();
        PlaceSeed(*current);
        for (CellState& cell : current->Cells) {
            const auto roll = random() % 1000;
            if (roll < static_cast<unsigned>(item.OddPerMille))
                cell = roll % 2 == 0 ? static_cast<CellState>(random() % 19) - 9
                                     : static_cast<CellState>(random());
            else if (roll < 700)
                cell = static_cast<CellState>(random() % 8);
        }
        RuleTable rules = item.WithLangtonsTable ? langton : RandomTable(random, *current, true);
        auto next = std::make_unique<CellGrid>();
        ASSERT_EQ(CompareSteps(*current, rules, *next), 0);
    }
}

TEST_P(ComputeGenerationPaths, AgreesWithTheScanOnRotationClassTables)
{
    // Tables that list every neighbourhood of a few states: the field stays busy, and with four states
    // in turmoil, as the fast-forward's benchmark runs it.
    struct Case {
        std::uint64_t Seed;
        int States, KeepPercent;
    };
    const Case cases[] = { { 4, 4, 35 }, { 9, 4, 35 }, { 1, 3, 20 }, { 5, 8, 10 } };
    for (const Case& item : cases) {
        SCOPED_TRACE(testing::Message() << item.States << " states, seed " << item.Seed);
        const RuleTable rules = RotationClassTable(item.Seed, item.States, item.KeepPercent);
        auto current = std::make_unique<CellGrid>();
        auto next = std::make_unique<CellGrid>();
        FillRandomly(*current, item.Seed, item.States);
        for (int generation = 0; generation < 4; ++generation) {
            ASSERT_EQ(CompareSteps(*current, rules, *next), 0) << "generation " << generation;
            *current = *next;
        }
    }
}

TEST(ComputeCells, AgreesWithTheStepOnAnyCells)
{
    // Plain neighbourhoods, odd ones and cells at the edges of the interior.
    std::mt19937 random(11);
    auto current = std::make_unique<CellGrid>();
    for (CellState& cell : current->Cells)
        cell = random() % 10 == 0 ? static_cast<CellState>(random()) : static_cast<CellState>(random() % 8);
    const RuleTable rules = RandomTable(random, *current, true);
    auto next = std::make_unique<CellGrid>();
    ComputeGeneration(*current, rules, *next);
    std::vector<std::int32_t> cells;
    for (int y = 1; y < GridHeight - 1; y += 3)
        for (int x = 1; x < GridWidth - 1; x += y % 2 == 0 ? 1 : 106)
            cells.push_back(static_cast<std::int32_t>(CellGrid::Index(x, y)));
    std::vector<CellState> states(cells.size(), -1);
    ComputeCells(*current, rules, cells, states);
    for (std::size_t i = 0; i < cells.size(); ++i)
        ASSERT_EQ(states[i], next->Cells[static_cast<std::size_t>(cells[i])]) << "cell " << cells[i];
}

TEST(ComputeGeneration, FollowsChangesToTheTable)
{
    auto current = std::make_unique<CellGrid>();
    current->At(20, 20) = 1;
    auto next = std::make_unique<CellGrid>();
    RuleTable rules = TableOf({ 12 });
    ComputeGeneration(*current, rules, *next);
    EXPECT_EQ(next->At(21, 20), 2);
    rules.Entries[0] = 13;
    *next = CellGrid {};
    ComputeGeneration(*current, rules, *next);
    EXPECT_EQ(next->At(21, 20), 3);
}

INSTANTIATE_TEST_SUITE_P(Kernels, ComputeGenerationPaths, ::testing::Values(false, true), KernelName);

} // namespace
