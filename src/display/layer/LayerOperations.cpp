// LayerOperations.cpp: the screen operations of display/Platform.h as every layer has them, over the
// layer's own hooks (LayerHooks.h).
#include "display/Platform.h"
#include "display/ScreenSurface.h"
#include "display/layer/LayerHooks.h"

namespace {

// True only after a start that succeeded; while it is false, OpenScreenInWindow refuses every
// window.
bool screenSystemReady = false;

} // namespace

int InitScreenSystem()
{
    if (!screenSystemReady)
        screenSystemReady = StartLayerScreenSystem();
    return screenSystemReady ? 1 : 0;
}

bool IsScreenSystemReady() { return screenSystemReady; }

void ReleaseScreenSystem()
{
    const bool wasReady = screenSystemReady;
    screenSystemReady = false;
    StopLayerScreenSystem(wasReady);
}

int OpenScreenInWindow(ScreenSurface& surface, WindowHandle window, int x, int y, int width, int height,
                       int autoStretch, int rightOffset, int bottomOffset)
{
    // Comes before any check, so a refused opening still leaves the surface closed and its earlier
    // device given back.
    CloseScreenSurface(surface);
    if (!screenSystemReady || !IsLayerWindow(window))
        return 0;
    if (autoStretch != 0)
        SizeStretchedLayerSurface(window, x, y, rightOffset, bottomOffset, width, height);
    // Tested only now because the layer may just have replaced the size of a stretching surface.
    if (width <= 0 || height <= 0)
        return 0;
    ScreenDevice* const device = OpenLayerDevice(window, width, height, autoStretch != 0);
    if (device == nullptr)
        return 0;
    // Attaching sets ReleaseDevice, so if the hook then fails, closing the surface also gives the
    // new device back.
    AttachToWindow(surface, window, device, ReleaseLayerDevice, x, y, width, height, autoStretch, rightOffset,
                   bottomOffset);
    if (!HookLayerWindow(surface)) {
        CloseScreenSurface(surface);
        return 0;
    }
    return 1;
}

int PresentFrame(ScreenSurface& surface)
{
    // Having nothing to present counts as success: after GaveUp has returned 0 once, further calls
    // on the inactive surface return 1.
    if (!surface.Open || !surface.Active || !surface.Window)
        return 1;
    switch (PresentToLayerWindow(surface)) {
    case LayerPresent::Shown:
        // Only a shown frame clears the tiles; after a failure they stay marked.
        ForgetChanges(surface);
        return 1;
    case LayerPresent::Failed:
        surface.Active = false;
        return 1;
    case LayerPresent::GaveUp:
        surface.Active = false;
        return 0;
    }
    return 1;
}
