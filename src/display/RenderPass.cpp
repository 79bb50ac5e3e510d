#include "display/RenderPass.h"

#include "display/ScreenSurface.h"

#include <algorithm>
#include <cstdint>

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

namespace {

// The colour a state is drawn in, as a small number: its StateByte, the state for 0..7 and OtherStates
// for the grey of every other state. ShownCells holds these; 255 there means the back buffer's cell is
// not known.
constexpr std::uint8_t UnknownColour = 255;
static_assert(OtherStates == PaletteSize, "grey is the colour after the palette's");

// One row's cells against the colours the back buffer shows for them: true when any differs. No early
// exit, so that the compiler makes a vector sweep of it.
template <int Length>
bool ColoursDiffer(const CellState* next, const std::uint8_t* shown)
{
    std::uint32_t differs = 0;
    for (int x = 0; x < Length; ++x)
        differs |= std::uint32_t { StateByte(next[x]) } ^ shown[x];
    return differs != 0;
}

// Draws the cells of a run whose colour differs from the one the back buffer shows.
void DrawRun(ScreenSurface& surface, const Palette& palette, const CellState* next, std::uint8_t* shown, int x,
             int y, int length)
{
    for (int offset = 0; offset < length; ++offset) {
        const auto colour = StateByte(next[offset]);
        if (colour == shown[offset])
            continue;
        FillBox(surface, CellPixels * (x + offset), CellPixels * y, CellPixels, CellPixels,
                CellColour(palette, next[offset]));
        shown[offset] = colour;
    }
}

// A row in which some colour changed, run by run: a few hundred cells change per generation, so most runs
// of the row are passed over with one vector compare.
void DrawChangedCells(ScreenSurface& surface, const Palette& palette, const CellState* next, std::uint8_t* shown,
                      int y)
{
    constexpr int runLength = 16;
    int x = 0;
    for (; x + runLength <= GridWidth; x += runLength) {
        if (ColoursDiffer<runLength>(next + x, shown + x))
            DrawRun(surface, palette, next + x, shown + x, x, y, runLength);
    }
    DrawRun(surface, palette, next + x, shown + x, x, y, GridWidth - x);
}

} // namespace

namespace {

// What the back buffer shows is known when the last drawing context was a pass's own, the one before, in
// the same palette; then only the cells whose colour changed need drawing again.
bool ShownCellsKnown(const ScreenSurface& surface, const Palette& palette)
{
    return surface.ShownCells.size() == GridCellCount && surface.ShownCellsContext == surface.DrawingContexts
        && surface.DrawPixels == nullptr && surface.ShownPalette == palette;
}

// Opens the drawing context; when what the back buffer shows is not known, every cell will be drawn.
bool BeginPass(ScreenSurface& surface, const Palette& palette, bool known)
{
    const bool drawing = BeginScreenDrawing(surface) != 0;
    if (drawing && !known) {
        surface.ShownCells.assign(GridCellCount, UnknownColour);
        surface.ShownPalette = palette;
    }
    return drawing;
}

void EndPass(ScreenSurface& surface, bool drawing)
{
    EndScreenDrawing(surface);
    if (drawing)
        surface.ShownCellsContext = surface.DrawingContexts;
}

void DrawRow(ScreenSurface& surface, const Palette& palette, const CellState* cells, int y)
{
    std::uint8_t* const shown = surface.ShownCells.data() + CellGrid::Index(0, y);
    if (ColoursDiffer<GridWidth>(cells, shown))
        DrawChangedCells(surface, palette, cells, shown, y);
}

} // namespace

void RenderAndCommit(CellGrid& nextGrid, CellGrid& currentGrid, const Palette& palette,
                     ScreenSurface& surface)
{
    // The hand-over happens even when drawing cannot begin; then nothing is drawn.
    const bool drawing = BeginPass(surface, palette, ShownCellsKnown(surface, palette));
    for (int y = 0; y < GridHeight; ++y) {
        CellState* const next = &nextGrid.At(0, y);
        if (drawing)
            DrawRow(surface, palette, next, y);
        std::copy_n(next, GridWidth, &currentGrid.At(0, y));
        std::fill_n(next, GridWidth, 0);
    }
    EndPass(surface, drawing);
}

void RenderAndCommitChanges(CellGrid& nextGrid, CellGrid& currentGrid, std::span<const std::int32_t> changedCells,
                            const Palette& palette, ScreenSurface& surface)
{
    const bool known = ShownCellsKnown(surface, palette);
    const bool drawing = BeginPass(surface, palette, known);
    for (std::size_t i = 0; i < changedCells.size(); ++i) {
        const std::int32_t index = changedCells[i];
        const auto cell = static_cast<std::size_t>(index);
        if (drawing && known && i + PrefetchDistance < changedCells.size()) {
            // What the cell some way ahead will touch: most of it left the caches since the last frame.
            const std::int32_t ahead = changedCells[i + PrefetchDistance];
            Colour* const box = surface.DrawPixels
                + CellPixels * (static_cast<std::ptrdiff_t>(ahead / GridWidth) * surface.DrawWidth + ahead % GridWidth);
            __builtin_prefetch(box, 1);
            __builtin_prefetch(box + surface.DrawWidth, 1);
            __builtin_prefetch(&surface.ShownCells[static_cast<std::size_t>(ahead)], 1);
        }
        const CellState state = nextGrid.Cells[cell];
        currentGrid.Cells[cell] = state;
        nextGrid.Cells[cell] = 0;
        if (drawing && known) {
            const auto colour = StateByte(state);
            std::uint8_t& shown = surface.ShownCells[cell];
            if (colour != shown) {
                const int x = index % GridWidth, y = index / GridWidth;
                FillBox(surface, CellPixels * x, CellPixels * y, CellPixels, CellPixels, CellColour(palette, state));
                shown = colour;
            }
        }
    }
    if (drawing && !known) {
        for (int y = 0; y < GridHeight; ++y)
            DrawRow(surface, palette, &currentGrid.At(0, y), y);
    }
    EndPass(surface, drawing);
}
