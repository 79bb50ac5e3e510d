// ScreenSurface.cpp: the back buffer, presented in the browser with putImageData at each animation
// frame.
//
// The 2D context rather than WebGL: without a GPU the browser renders WebGL in software, at several
// times the CPU of putting the changed pixels.
#include "display/ScreenSurface.h"

#include <cstring>
#include <emscripten/emscripten.h>

#include "display/web/ScreenDevice.h"
#include "display/web/WebCanvas.h"

namespace {

constexpr std::uint32_t OpaqueAlpha = 0xFF000000u; // a Colour leaves bits 24 to 31 at zero

// The changed pixels' bounding rectangle, right and bottom exclusive; empty when right is 0.
struct ChangedRectangle {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

// Copies the changed rows of every changed tile into the device's frame, opaque, and returns where
// they lie.
ChangedRectangle CopyChangedTiles(const ScreenSurface& surface, ScreenDevice& device)
{
    constexpr int tile = ScreenSurface::ChangeTileSize;
    ChangedRectangle changed { surface.Width, surface.Height, 0, 0 };
    const std::uint8_t* tiles = surface.ChangedTiles.data();
    const Colour* source = surface.BackBuffer.data();
    std::uint32_t* target = device.Frame.data();
    const std::ptrdiff_t width = surface.Width;
    for (int tileRow = 0; tileRow < surface.ChangeTilesDown; ++tileRow) {
        const std::uint8_t* row = tiles + static_cast<std::ptrdiff_t>(tileRow) * surface.ChangeTilesAcross;
        for (int column = 0; column < surface.ChangeTilesAcross; ++column) {
            const unsigned rows = row[column];
            if (rows == 0)
                continue;
            const int left = column * tile;
            const int right = std::min(left + tile, surface.Width);
            const int top = tileRow * tile;
            for (int bit = 0; bit < tile; ++bit) {
                if ((rows & (1u << bit)) == 0 || top + bit >= surface.Height)
                    continue;
                const std::ptrdiff_t start = (top + bit) * width + left;
                for (std::ptrdiff_t pixel = start; pixel < start + (right - left); ++pixel)
                    target[pixel] = source[pixel] | OpaqueAlpha;
            }
            changed.Left = std::min(changed.Left, left);
            changed.Right = std::max(changed.Right, right);
            changed.Top = std::min(changed.Top, top + __builtin_ctz(rows));
            changed.Bottom = std::min(std::max(changed.Bottom, top + tile - __builtin_clz(rows << 24)), surface.Height);
        }
    }
    return changed;
}

void ReleaseDevice(ScreenSurface& surface) { delete surface.Device; }

} // namespace

// clang-format off
// The ImageData views the frame where it lies in the heap; it is made again should the heap move.
EM_JS(int, LangtonOpenImage, (const std::uint32_t* frame, int width, int height), {
    const canvas = document.getElementById("screen");
    const context = canvas && canvas.getContext("2d", { alpha: false });
    if (!context)
        return 0;
    Module["langtonContext"] = context;
    Module["langtonImage"] = null;
    Module["langtonFrame"] = [frame, width, height];
    return 1;
});

// Waits for the next animation frame, which a hidden page does not get, and puts the changed
// rectangle then. A test may hold the program before a frame through its hooks.
EM_ASYNC_JS(int, LangtonShowFrame, (int x, int y, int left, int top, int right, int bottom), {
    const hooks = globalThis["langtonTestHooks"];
    if (hooks && hooks.beforeFrame)
        await hooks.beforeFrame();
    await new Promise(requestAnimationFrame);
    const context = Module["langtonContext"];
    const frame = Module["langtonFrame"];
    let image = Module["langtonImage"];
    if (!image || image.data.buffer !== HEAPU8.buffer) {
        const pixels = new Uint8ClampedArray(HEAPU8.buffer, frame[0], frame[1] * frame[2] * 4);
        image = Module["langtonImage"] = new ImageData(pixels, frame[1], frame[2]);
    }
    const started = performance.now();
    if (right > left)
        context.putImageData(image, x, y, left, top, right - left, bottom - top);
    if (hooks && hooks.afterFrame)
        hooks.afterFrame(performance.now() - started);
    return 1;
});
// clang-format on

int OpenScreenInWindow(ScreenSurface& surface, WindowHandle window, int x, int y, int width, int height,
                       int autoStretch, int rightOffset, int bottomOffset)
{
    CloseScreenSurface(surface);
    // The canvas keeps its size: a stretching surface is the whole canvas less the margins.
    if (autoStretch != 0) {
        width = window ? window->Width - x - rightOffset : 0;
        height = window ? window->Height - y - bottomOffset : 0;
    }
    if (!IsScreenSystemReady() || !window || width <= 0 || height <= 0)
        return 0;
    auto* device = new ScreenDevice {};
    device->Frame.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), OpaqueAlpha);
    if (LangtonOpenImage(device->Frame.data(), width, height) == 0) {
        delete device;
        return 0;
    }
    surface.X = x;
    surface.Y = y;
    surface.AutoStretch = autoStretch != 0;
    surface.RightOffset = rightOffset;
    surface.BottomOffset = bottomOffset;
    surface.Window = window;
    surface.Device = device;
    surface.ReleaseDevice = ReleaseDevice;
    OpenBlackBackBuffer(surface, width, height);
    return 1;
}

int PresentFrame(ScreenSurface& surface)
{
    if (!surface.Open || !surface.Active || !surface.Window)
        return 1;
    const ChangedRectangle changed = CopyChangedTiles(surface, *surface.Device);
    ForgetChanges(surface);
    if (LangtonShowFrame(surface.X, surface.Y, changed.Left, changed.Top, changed.Right, changed.Bottom) != 0)
        ++surface.PresentedFrames;
    surface.LastPresentTicks = NowTicks();
    return 1;
}
