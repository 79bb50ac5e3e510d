#include "display/RenderPass.h"

#include "display/ScreenSurface.h"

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
    for (int y = 0; y < GridHeight; ++y)
        for (int x = 0; x < GridWidth; ++x) {
            CellState& cell = nextGrid.At(x, y);
            FillBox(surface, CellPixels * x, CellPixels * y, CellPixels, CellPixels,
                    CellColour(palette, cell));
            currentGrid.At(x, y) = cell;
            cell = 0;
        }
    EndScreenDrawing(surface);
}
