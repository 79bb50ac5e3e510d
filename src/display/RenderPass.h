// RenderPass.h: draws a generation and hands it over to the next step.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "automaton/CellGrid.h"
#include "display/Colour.h"

struct ScreenSurface;

inline constexpr int PaletteSize = 8;
using Palette = std::array<Colour, PaletteSize>;

// States outside 0..7 come only from a rule table with new states 8, 9 or negative ones.
// They are drawn in grey, which none of the eight palette colours is.
inline constexpr Colour InvalidStateColour = MakeColour(128, 128, 128);

inline constexpr int CellPixels = 2; // every cell is a 2 by 2 box

void BuildPalette(Palette& palette);

// The colour a cell of this state is drawn in.
constexpr Colour CellColour(const Palette& palette, CellState state)
{
    return static_cast<std::uint32_t>(state) < PaletteSize ? palette[static_cast<std::size_t>(state)]
                                                           : InvalidStateColour;
}

// Draws nextGrid onto the surface's back buffer and, cell by cell, moves it into currentGrid,
// leaving nextGrid all 0.
void RenderAndCommit(CellGrid& nextGrid, CellGrid& currentGrid, const Palette& palette,
                     ScreenSurface& surface);

// The same for a nextGrid that holds only the cells listed in changedCells (indices into CellGrid::Cells, in
// ascending order) and 0 everywhere else, every other cell of the generation being currentGrid's as the
// last pass left it: only the listed cells are drawn and handed over. When the back buffer may show
// something else, every cell is drawn.
void RenderAndCommitChanges(CellGrid& nextGrid, CellGrid& currentGrid, std::span<const std::int32_t> changedCells,
                            const Palette& palette, ScreenSurface& surface);
