// ChangedTiles.h: the walk over the back buffer's notes of what changed, by which the SDL, browser and
// headless layers send only the pixels changed since they last presented (the Win32 layer sends the
// whole frame each time).
#pragma once
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "display/ScreenSurface.h"

// Consecutive changed tiles in one row of tiles: columns FirstColumn to EndColumn - 1.
struct ChangedRun {
    int TileRow = 0;
    int FirstColumn = 0;
    int EndColumn = 0;
    unsigned Rows = 0;                  // the pixel rows that changed in any of them, bit 0 the top one
    const std::uint8_t* Tiles = nullptr; // the rows that changed in each tile of the run, from FirstColumn on
};

// Calls visit(const ChangedRun&) for every run of changed tiles, rows of tiles from the top, runs from
// the left. tiles holds across by down tiles, row by row, as ScreenSurface::ChangedTiles does.
template <typename Visit>
void ForEachChangedRun(const std::uint8_t* tiles, int across, int down, Visit&& visit)
{
    for (int tileRow = 0; tileRow < down; ++tileRow) {
        const std::uint8_t* const row = tiles + static_cast<std::ptrdiff_t>(tileRow) * across;
        for (int column = 0; column < across;) {
            if (row[column] == 0) {
                // Most tiles are unchanged: eight at a time over them.
                std::uint64_t eight = 0;
                if (column + 8 <= across) {
                    std::memcpy(&eight, row + column, sizeof eight);
                    if (eight == 0) {
                        column += 8;
                        continue;
                    }
                }
                ++column;
                continue;
            }
            ChangedRun run { tileRow, column, column + 1, row[column], row + column };
            while (run.EndColumn < across && row[run.EndColumn] != 0)
                run.Rows |= row[run.EndColumn++];
            visit(static_cast<const ChangedRun&>(run));
            column = run.EndColumn;
        }
    }
}

template <typename Visit> void ForEachChangedRun(const ScreenSurface& surface, Visit&& visit)
{
    ForEachChangedRun(surface.ChangedTiles.data(), surface.ChangeTilesAcross, surface.ChangeTilesDown, visit);
}

// A rectangle of the back buffer, right and bottom exclusive.
struct ChangedBox {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

// The pixel rows of a run's tiles, from the first that changed to the last, clipped to width by height.
inline ChangedBox BoxOfRun(const ChangedRun& run, int width, int height)
{
    constexpr int tile = ScreenSurface::ChangeTileSize;
    const int top = run.TileRow * tile;
    return { run.FirstColumn * tile, top + std::countr_zero(run.Rows), std::min(run.EndColumn * tile, width),
             std::min(top + tile - std::countl_zero(static_cast<std::uint8_t>(run.Rows)), height) };
}
