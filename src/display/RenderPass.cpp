#include "display/RenderPass.h"

#include "display/ScreenSurface.h"

#include <algorithm>

void BuildPalette(Palette& palette)
{
    palette = {
        MakeColour(0, 0, 0),       // 0 black
        MakeColour(0, 0, 255),     // 1 blue
        MakeColour(255, 0, 0),     // 2 red
        MakeColour(0, 255, 0),     // 3 green
        MakeColour(255, 0, 255),   // 4 magenta
        MakeColour(0, 255, 255),   // 5 cyan
        MakeColour(255, 255, 0),   // 6 yellow
        MakeColour(255, 255, 255), // 7 white
    };
}

void RenderAndCommit(CellGrid& nextGrid, CellGrid& currentGrid, const Palette& palette,
                     ScreenSurface& surface)
{
    // The hand-over happens even when drawing cannot begin; the fills then do nothing.
    BeginScreenDrawing(surface);
    for (int y = 0; y < GridHeight; ++y) {
        CellState* const next = &nextGrid.At(0, y);
        for (int x = 0; x < GridWidth; ++x)
            FillBox(surface, CellPixels * x, CellPixels * y, CellPixels, CellPixels,
                    CellColour(palette, next[x]));
        // Each cell drawn is copied over and cleared; a row at a time, so that the grid stores do not
        // stand between the fills (an int store may alias the surface's fields, forcing reloads).
        std::copy_n(next, GridWidth, &currentGrid.At(0, y));
        std::fill_n(next, GridWidth, 0);
    }
    EndScreenDrawing(surface);
}
