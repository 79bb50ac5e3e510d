// CellGrid.h: the two generations the automaton runs on, and the seed loop.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

using CellState = std::int32_t;

inline constexpr int GridWidth = 321;  // x = 0..320
inline constexpr int GridHeight = 201; // y = 0..200
inline constexpr int GridCellCount = GridWidth * GridHeight;

// Stored row by row: both the step and the render pass sweep rows.
struct CellGrid {
    std::array<CellState, GridCellCount> Cells {};

    CellState& At(int x, int y) { return Cells[Index(x, y)]; }
    const CellState& At(int x, int y) const { return Cells[Index(x, y)]; }

    static constexpr std::size_t Index(int x, int y)
    {
        return static_cast<std::size_t>(y) * GridWidth + static_cast<std::size_t>(x);
    }
};

// A cell's state in a byte: 0..7 as they are, and OtherStates for every other state. The rules' states and
// the palette's colours are 0..7 both: the step reads the grid for a cell of another state, and the render
// pass draws it grey, the colour after the palette's. Branch-free, so that a sweep of it vectorises.
inline constexpr std::uint32_t OtherStates = 8;
constexpr std::uint8_t StateByte(CellState state)
{
    return static_cast<std::uint8_t>(std::min(static_cast<std::uint32_t>(state), OtherStates));
}

// How many cells ahead the loops over listed cells ask for the memory of the cells to come.
inline constexpr std::size_t PrefetchDistance = 16;

// The initial loop, one text row per grid row; a blank is state 0.
inline constexpr std::array<std::string_view, 10> SeedRows {
    " 22222222",  "2170140142", "2022222202",     "272    212",     "212    212",
    "202    212", "272    212", "21222222122222", "20710710711111", " 2222222222222",
};

// Added to the 1-based character position and row number.
inline constexpr int SeedOriginX = 100;
inline constexpr int SeedOriginY = 100;

void PlaceSeed(CellGrid& currentGrid);
