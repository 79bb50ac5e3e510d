/*
 * Checks a new grid and the seed pattern cell by cell, over the whole field, so a stray state
 * outside the pattern fails too. The grids live on the heap, and PlaceSeed is given one that is
 * still empty.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "automaton/CellGrid.h"

namespace {

TEST(CellGrid, StartsEmptyEverywhere)
{
    const auto grid = std::make_unique<CellGrid>();
    for (int y = 0; y < GridHeight; ++y)
        for (int x = 0; x < GridWidth; ++x)
            ASSERT_EQ(grid->At(x, y), 0) << x << "," << y;
    // (320, 200) must be the last cell, with all cells in one unbroken block.
    EXPECT_EQ(&grid->At(320, 200) - &grid->At(0, 0), GridCellCount - 1);
}

TEST(CellGrid, SeedLoopLandsAtItsPlace)
{
    // A dot is state 0; the first character is cell (101, 101), so the 7 in the second row is
    // (103, 102).
    const std::string expectedRows[] = {
        ".22222222.....", "217.14.142....", "2.222222.2....", "272....212....", "212....212....",
        "2.2....212....", "272....212....", "21222222122222", "2.71.71.711111", ".2222222222222",
    };
    auto grid = std::make_unique<CellGrid>();
    PlaceSeed(*grid);

    std::map<CellState, int> counts;
    for (int y = 0; y < GridHeight; ++y)
        for (int x = 0; x < GridWidth; ++x) {
            const CellState state = grid->At(x, y);
            const bool inBox = x >= 101 && x <= 114 && y >= 101 && y <= 110;
            if (inBox) {
                const char expected = expectedRows[y - 101][static_cast<std::size_t>(x - 101)];
                ASSERT_EQ(state, expected == '.' ? 0 : expected - '0') << x << "," << y;
            } else {
                ASSERT_EQ(state, 0) << x << "," << y;
            }
            if (state != 0)
                ++counts[state];
        }
    // Zeros are not counted: 85 of the box's 140 cells hold a state.
    EXPECT_EQ(counts, (std::map<CellState, int> { { 1, 17 }, { 2, 60 }, { 4, 2 }, { 7, 6 } }));
    EXPECT_EQ(grid->At(101, 101), 0);
    EXPECT_EQ(grid->At(102, 101), 2);
    EXPECT_EQ(grid->At(103, 102), 7);
    EXPECT_EQ(grid->At(114, 110), 2);
}

} // namespace
