// ScreenSurface.cpp: the headless layer's surface: each present copies what changed into the window's client
// area in memory, placed or stretched as asked, and counts the frame. There is no retrace to wait for, and
// nothing paces it.
#include "display/ScreenSurface.h"
#include "display/Platform.h"

#include <algorithm>

#include "display/ChangedTiles.h"
#include "display/headless/HeadlessWindow.h"
#include "display/layer/LayerHooks.h"

struct ScreenDevice { }; // nothing but the window's client area, which the window holds

namespace {

bool surfacesRefused = false;

// The client pixels [left, right) by [top, bottom) of the placement, each from its back-buffer pixel (nearest
// where stretched).
void CopyIntoClient(const ScreenSurface& surface, HeadlessWindow& window, const SurfacePlacement& placement,
                    int left, int top, int right, int bottom)
{
    left = std::max({ left, placement.Left, 0 });
    top = std::max({ top, placement.Top, 0 });
    right = std::min({ right, placement.Left + placement.Width, window.Width });
    bottom = std::min({ bottom, placement.Top + placement.Height, window.Height });
    for (int y = top; y < bottom; ++y) {
        const auto sourceY
            = static_cast<std::ptrdiff_t>(y - placement.Top) * surface.Height / placement.Height;
        for (int x = left; x < right; ++x) {
            const auto sourceX
                = static_cast<std::ptrdiff_t>(x - placement.Left) * surface.Width / placement.Width;
            window.Client[static_cast<std::size_t>(y) * static_cast<std::size_t>(window.Width)
                          + static_cast<std::size_t>(x)]
                = surface.BackBuffer[static_cast<std::size_t>(sourceY * surface.Width + sourceX)];
        }
    }
}

} // namespace

void ReleaseLayerDevice(ScreenSurface& surface)
{
    if (HeadlessWindow* window = HeadlessWindowOf(surface.Window)) {
        std::fill(window->Client.begin(), window->Client.end(), HeadlessBackground);
        if (window->RepaintOwner == &surface)
            window->Repaint = nullptr;
    }
    delete surface.Device;
}

void RefuseHeadlessSurfaces(bool refuse) { surfacesRefused = refuse; }

bool IsLayerWindow(WindowHandle window) { return HeadlessWindowOf(window) != nullptr; }

void SizeStretchedLayerSurface(WindowHandle, int, int, int, int, int&, int&) { }

ScreenDevice* OpenLayerDevice(WindowHandle, int, int, bool)
{
    return surfacesRefused ? nullptr : new ScreenDevice {};
}

bool HookLayerWindow(ScreenSurface& surface)
{
    HeadlessWindow* const window = HeadlessWindowOf(surface.Window);
    window->Repaint = [&surface] {
        MarkChanged(surface, 0, 0, surface.Width, surface.Height);
        PresentFrame(surface);
    };
    window->RepaintOwner = &surface;
    return true;
}

LayerPresent PresentToLayerWindow(ScreenSurface& surface)
{
    HeadlessWindow* window = HeadlessWindowOf(surface.Window);
    if (window == nullptr) // the window went first: nothing to show in
        return LayerPresent::Failed;
    const SurfacePlacement placement = PlacementInClient(surface, window->Width, window->Height);
    if (placement.Width > 0 && placement.Height > 0) {
        if (surface.AutoStretch) {
            CopyIntoClient(surface, *window, placement, 0, 0, window->Width, window->Height);
        } else {
            ForEachChangedRun(surface, [&](const ChangedRun& run) {
                const ChangedBox box = BoxOfRun(run, surface.Width, surface.Height);
                CopyIntoClient(surface, *window, placement, box.Left + surface.X, box.Top + surface.Y,
                               box.Right + surface.X, box.Bottom + surface.Y);
            });
        }
    }
    ++surface.PresentedFrames;
    return LayerPresent::Shown;
}
