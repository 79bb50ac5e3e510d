// RenderPass.h: draws a generation and hands it over to the next step.
#pragma once
#include <array>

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
