// ScreenSurface.cpp: the back buffer, presented in the browser with putImageData onto the page's canvas
// (an OffscreenCanvas in the program's worker) at each of the worker's animation frames, straight from
// the back buffer: the changed pixels are made opaque there first.
//
// The 2D context rather than WebGL: without a GPU the browser renders WebGL in software, at several
// times the CPU of putting the changed pixels.
#include "display/ScreenSurface.h"
#include "display/Platform.h"

#include <cstring>
#include <emscripten/emscripten.h>

#include "display/ChangedTiles.h"
#include "display/web/ScreenDevice.h"
#include "display/web/WebCanvas.h"
#include "display/layer/LayerHooks.h"

namespace {

constexpr std::uint32_t OpaqueAlpha = 0xFF000000u; // a Colour leaves bits 24 to 31 at zero
constexpr std::uint64_t OpaqueAlphaTwice = std::uint64_t { OpaqueAlpha } << 32 | OpaqueAlpha;

// Makes the changed rows of every changed tile opaque where they lie, in the back buffer, whose cache
// lines the pass has just written, and lists for each row of tiles the rectangle that holds its changes
// (ScreenDevice::Bands). Returns how many there are. Every other pixel was made opaque when it last
// changed, so the canvas can be put from the back buffer itself.
int MakeChangesOpaque(ScreenSurface& surface, ScreenDevice& device)
{
    constexpr int tile = ScreenSurface::ChangeTileSize;
    static_assert(tile % 2 == 0, "a tile's rows are made opaque two pixels at a time");
    Colour* const pixels = surface.BackBuffer.data();
    const std::ptrdiff_t width = surface.Width;
    int bands = 0;
    int bandRow = -1;
    ForEachChangedRun(surface, [&](const ChangedRun& run) {
        const int top = run.TileRow * tile;
        for (int column = run.FirstColumn; column < run.EndColumn; ++column) {
            const unsigned rows = run.Tiles[column - run.FirstColumn];
            const int left = column * tile;
            const int count = std::min(left + tile, surface.Width) - left;
            for (int bit = 0; bit < tile && top + bit < surface.Height; ++bit) {
                if ((rows & (1u << bit)) == 0)
                    continue;
                const std::ptrdiff_t start = (top + bit) * width + left;
                if (count == tile) {
                    // A whole row of a tile, two pixels to a 64-bit word.
                    for (std::ptrdiff_t pixel = start; pixel < start + tile; pixel += 2) {
                        std::uint64_t two = 0;
                        std::memcpy(&two, pixels + pixel, sizeof two);
                        two |= OpaqueAlphaTwice;
                        std::memcpy(pixels + pixel, &two, sizeof two);
                    }
                    continue;
                }
                for (std::ptrdiff_t pixel = start; pixel < start + count; ++pixel)
                    pixels[pixel] |= OpaqueAlpha;
            }
        }
        const ChangedBox box = BoxOfRun(run, surface.Width, surface.Height);
        std::int32_t* band = device.Bands.data() + 4 * (bands - 1);
        if (run.TileRow != bandRow) {
            bandRow = run.TileRow;
            band = device.Bands.data() + 4 * bands++;
            band[0] = box.Left;
            band[1] = box.Top;
            band[3] = box.Bottom;
        }
        band[1] = std::min(band[1], box.Top);
        band[2] = box.Right;
        band[3] = std::max(band[3], box.Bottom);
    });
    return bands;
}

} // namespace

void ReleaseLayerDevice(ScreenSurface& surface) { delete surface.Device; }

// clang-format off
EM_JS(int, LangtonOpenImage, (), {
    const canvas = Module["langtonCanvas"];
    const context = canvas && canvas.getContext("2d", { alpha: false });
    if (!context)
        return 0;
    Module["langtonContext"] = context;
    Module["langtonImage"] = null;
    return 1;
});

// Waits for the worker's next animation frame, which a hidden page does not get (worker.js), and puts the changed
// rectangles then. A test may hold the program before a frame through its hooks (worker.js).
// workMilliseconds is what the program did since the last frame: the step, the pass, the poll and
// making the changes opaque.
// The ImageData views the back buffer where it lies in the heap; it is made again should that move.
EM_ASYNC_JS(int, LangtonShowFrame, (const Colour* pixels, int width, int height, int x, int y, const std::int32_t* bands, int count, double workMilliseconds), {
    const hooks = Module["langtonHooks"];
    if (hooks && hooks.beforeFrame)
        await hooks.beforeFrame(workMilliseconds);
    await Module["langtonNextFrame"]();
    const context = Module["langtonContext"];
    let image = Module["langtonImage"];
    if (!image || image.data.buffer !== HEAPU8.buffer || image.data.byteOffset !== pixels || image.width !== width || image.height !== height)
        image = Module["langtonImage"] = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4), width, height);
    const started = performance.now();
    for (let band = bands >> 2; band < (bands >> 2) + 4 * count; band += 4) {
        const left = HEAP32[band], top = HEAP32[band + 1];
        context.putImageData(image, x, y, left, top, HEAP32[band + 2] - left, HEAP32[band + 3] - top);
    }
    if (hooks && hooks.afterFrame)
        hooks.afterFrame(performance.now() - started);
    return 1;
});
// clang-format on

bool IsLayerWindow(WindowHandle window) { return window != nullptr; }

// The canvas keeps its size: a stretching surface is the whole canvas less the margins.
void SizeStretchedLayerSurface(WindowHandle window, int x, int y, int rightOffset, int bottomOffset, int& width,
                               int& height)
{
    width = CanvasOf(window)->Width - x - rightOffset;
    height = CanvasOf(window)->Height - y - bottomOffset;
}

ScreenDevice* OpenLayerDevice(WindowHandle, int, int height, bool)
{
    if (LangtonOpenImage() == 0)
        return nullptr;
    auto* device = new ScreenDevice {};
    constexpr int tile = ScreenSurface::ChangeTileSize;
    device->Bands.assign(4 * static_cast<std::size_t>((height + tile - 1) / tile), 0);
    return device;
}

bool HookLayerWindow(ScreenSurface&) { return true; }

// The changes are listed and forgotten before the frame is awaited; the canvas always takes the picture.
LayerPresent PresentToLayerWindow(ScreenSurface& surface)
{
    const int bands = MakeChangesOpaque(surface, *surface.Device);
    ForgetChanges(surface);
    const std::uint64_t copied = NowTicks();
    const double work
        = surface.LastPresentTicks == 0 ? 0.0 : static_cast<double>(copied - surface.LastPresentTicks) / 1e6;
    if (LangtonShowFrame(surface.BackBuffer.data(), surface.Width, surface.Height, surface.X, surface.Y,
                         surface.Device->Bands.data(), bands, work)
        != 0)
        ++surface.PresentedFrames;
    surface.LastPresentTicks = NowTicks();
    return LayerPresent::Shown;
}
