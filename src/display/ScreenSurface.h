// ScreenSurface.h: the double-buffered drawing surface over the window's client area, and what every
// platform layer's surface shares: the back buffer, its drawing context, its notes of what changed and
// the pacing guard. Opening one in a window and presenting it are the layer's (display/Platform.h).
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/Colour.h"
#include "display/WindowHandle.h"

// What the platform presents the back buffer with; each platform layer defines it for itself.
struct ScreenDevice;

// The back buffer is our own pixel store, so it keeps its content across presents,
// whatever the platform does with its own buffers.
struct ScreenSurface {
    bool Open = false;
    bool Active = false;
    // The drawing context: the back buffer's pixels and size while one is open (DrawPixels is null
    // otherwise), in types that a pixel store cannot alias, so that a run of fills keeps them in registers.
    Colour* DrawPixels = nullptr;
    std::ptrdiff_t DrawWidth = 0;
    std::ptrdiff_t DrawHeight = 0;
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    std::vector<Colour> BackBuffer; // Width * Height pixels, row by row

    bool AutoStretch = false; // the rectangle follows the window's size, less the margins
    int RightOffset = 0;
    int BottomOffset = 0;

    WindowHandle Window = nullptr; // null for an off-screen surface
    ScreenDevice* Device = nullptr; // owned by the platform layer; null for an off-screen surface
    // Set by the platform layer that opened the surface in a window: gives the device and the window's
    // hooks back. Through a pointer, so that what draws off screen only never links the platform.
    void (*ReleaseDevice)(ScreenSurface& surface) = nullptr;

    // Pacing guard for presentation without a real retrace wait. Ticks are steady-clock nanoseconds.
    std::uint64_t LastPresentTicks = 0; // when the previous presentation ended, 0 before the first
    double RefreshPeriodSeconds = 1.0 / 60.0;

    std::uint64_t PresentedFrames = 0; // presentations that reached the window since opening

    // What changed in the back buffer since the platform last presented it, so that only that need
    // travel: for each tile of ChangeTileSize by ChangeTileSize pixels, row by row, a bit for each of its
    // pixel rows that changed (bit 0 for the top one). A cell box never straddles tiles. A surface that
    // opens has changed whole.
    static constexpr int ChangeTileSize = 8;
    int ChangeTilesAcross = 0;
    int ChangeTilesDown = 0;
    std::vector<std::uint8_t> ChangedTiles;

    // Drawing contexts opened so far. The render pass notes the one it drew in, with the colour of each
    // cell as it drew it (ShownCells); when no other context was opened since, the back buffer still shows
    // exactly that, and the next pass draws only the cells whose colour differs.
    std::uint64_t DrawingContexts = 0;
    std::uint64_t ShownCellsContext = 0;
    std::vector<std::uint8_t> ShownCells;
    std::array<Colour, 8> ShownPalette {}; // the colours ShownCells refers to
};

// Where a surface lies in a window's client area of that size: at X, Y at its own size, or, stretching,
// over the client area less X, Y and the right and bottom margins.
struct SurfacePlacement {
    int Left, Top, Width, Height;
};
inline SurfacePlacement PlacementInClient(const ScreenSurface& surface, int clientWidth, int clientHeight)
{
    if (!surface.AutoStretch)
        return { surface.X, surface.Y, surface.Width, surface.Height };
    return { surface.X, surface.Y, clientWidth - surface.X - surface.RightOffset,
             clientHeight - surface.Y - surface.BottomOffset };
}

// A surface with a back buffer and no window: drawing works, presenting shows nothing.
// Used where no display is wanted (tools, benchmarks, tests).
int OpenOffscreenSurface(ScreenSurface& surface, int width, int height);

// Opens the drawing context on the back buffer; 0 without an open surface.
int BeginScreenDrawing(ScreenSurface& surface);

static_assert(ScreenSurface::ChangeTileSize == 8, "a tile's rows are the bits of a byte");
inline constexpr std::uint8_t WholeTileChanged = 0xFF;

// Notes a non-empty rectangle of the back buffer as changed.
inline void MarkChanged(ScreenSurface& surface, std::ptrdiff_t left, std::ptrdiff_t top, std::ptrdiff_t right,
                        std::ptrdiff_t bottom)
{
    constexpr int tile = ScreenSurface::ChangeTileSize;
    std::uint8_t* const tiles = surface.ChangedTiles.data();
    for (std::ptrdiff_t row = top / tile; row <= (bottom - 1) / tile; ++row) {
        // The tile's rows from top to bottom, as bits.
        const std::ptrdiff_t first = std::max<std::ptrdiff_t>(top - row * tile, 0);
        const std::ptrdiff_t last = std::min<std::ptrdiff_t>(bottom - row * tile, tile);
        const auto rows = static_cast<std::uint8_t>((WholeTileChanged << first) & (WholeTileChanged >> (tile - last)));
        for (std::ptrdiff_t column = left / tile; column <= (right - 1) / tile; ++column)
            tiles[row * surface.ChangeTilesAcross + column] |= rows;
    }
}

// Clipped to the back buffer; does nothing without an open drawing context.
inline void FillBox(ScreenSurface& surface, int x, int y, int width, int height, Colour colour)
{
    Colour* const pixels = surface.DrawPixels;
    if (pixels == nullptr)
        return;
    const std::ptrdiff_t surfaceWidth = surface.DrawWidth;
    const std::ptrdiff_t surfaceHeight = surface.DrawHeight;
    if (width == 2 && height == 2 && x >= 0 && y >= 0 && x < surfaceWidth - 1 && y < surfaceHeight - 1) {
        // The cell box, wholly inside: four stores and no loops.
        Colour* const topLeft = pixels + y * surfaceWidth + x;
        topLeft[0] = colour;
        topLeft[1] = colour;
        topLeft[surfaceWidth] = colour;
        topLeft[surfaceWidth + 1] = colour;
        // The rows in the tiles of its four corners: one tile for a cell box, which starts at even
        // coordinates.
        constexpr unsigned tile = ScreenSurface::ChangeTileSize;
        std::uint8_t* const tiles = surface.ChangedTiles.data();
        const auto across = static_cast<std::size_t>(surface.ChangeTilesAcross);
        const std::size_t upper = static_cast<unsigned>(y) / tile * across;
        const std::size_t lower = static_cast<unsigned>(y + 1) / tile * across;
        const std::size_t leftTile = static_cast<unsigned>(x) / tile;
        const std::size_t rightTile = static_cast<unsigned>(x + 1) / tile;
        const auto upperRow = static_cast<std::uint8_t>(1u << (static_cast<unsigned>(y) % tile));
        const auto lowerRow = static_cast<std::uint8_t>(1u << (static_cast<unsigned>(y + 1) % tile));
        if (upper == lower && leftTile == rightTile) { // always so for a cell box: one read and write
            tiles[upper + leftTile] |= static_cast<std::uint8_t>(upperRow | lowerRow);
            return;
        }
        tiles[upper + leftTile] |= upperRow;
        tiles[upper + rightTile] |= upperRow;
        tiles[lower + leftTile] |= lowerRow;
        tiles[lower + rightTile] |= lowerRow;
        return;
    }
    const std::ptrdiff_t left = x < 0 ? 0 : x;
    const std::ptrdiff_t top = y < 0 ? 0 : y;
    const std::ptrdiff_t right = std::min<std::ptrdiff_t>(std::ptrdiff_t { x } + width, surfaceWidth);
    const std::ptrdiff_t bottom = std::min<std::ptrdiff_t>(std::ptrdiff_t { y } + height, surfaceHeight);
    if (left >= right || top >= bottom)
        return;
    for (std::ptrdiff_t row = top; row < bottom; ++row) {
        Colour* const line = pixels + row * surfaceWidth;
        for (std::ptrdiff_t column = left; column < right; ++column)
            line[column] = colour;
    }
    MarkChanged(surface, left, top, right, bottom);
}

// Closes the drawing context; does nothing without one.
void EndScreenDrawing(ScreenSurface& surface);

// The pacing guard: called with the time a presentation ended, it sleeps out the rest of the refresh
// period when the presentation came back sooner than a retrace wait could have.
void WaitOutRefreshPeriod(ScreenSurface& surface, std::uint64_t presentedAt);
std::uint64_t NowTicks();

// The back buffer of a surface that opens: width by height black pixels, open and active, changed whole.
void OpenBlackBackBuffer(ScreenSurface& surface, int width, int height);

// For the platform layers: a surface opens in a window: where it lies there, the device that presents it
// and what gives that device back, and its black back buffer of width by height (OpenBlackBackBuffer).
void AttachToWindow(ScreenSurface& surface, WindowHandle window, ScreenDevice* device,
                    void (*releaseDevice)(ScreenSurface&), int x, int y, int width, int height, int autoStretch,
                    int rightOffset, int bottomOffset);

// Once the platform has presented the changes: nothing has changed since.
void ForgetChanges(ScreenSurface& surface);
// Gives the surface and its device back (through ReleaseDevice); does nothing when no surface is open.
void CloseScreenSurface(ScreenSurface& surface);
