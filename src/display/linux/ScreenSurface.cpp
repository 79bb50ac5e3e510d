// ScreenSurface.cpp: the surface in the window on Linux: a presenter chosen when it opens, presenting at most
// once per refresh, and only what changed; a lost device brought back.
#include "display/ScreenSurface.h"
#include "display/Platform.h"

#include <SDL.h>

#include "display/linux/HardwareGraphics.h"
#include "display/linux/Presenter.h"
#include "display/linux/ScreenDevice.h"
#include "display/linux/ScreenSystemTesting.h"
#include "display/linux/SdlWindow.h"
#include "display/layer/LayerHooks.h"

namespace {

bool devicesRefused = false;
bool rendererPreferred = false;

// A lost device is waited for this long, in steps of a millisecond.
constexpr std::uint64_t LostDeviceWaitMilliseconds = 32;

double RefreshPeriodOf(SDL_Window* window)
{
    const int displayIndex = SDL_GetWindowDisplayIndex(window);
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(displayIndex < 0 ? 0 : displayIndex, &mode) == 0 && mode.refresh_rate > 0)
        return 1.0 / mode.refresh_rate;
    return 1.0 / 60.0; // the display does not say
}

// A reset device may take a moment to come back. The presenter renews what it draws with, or else is
// chosen anew; the back buffer is ours and survives all this.
bool RecoverDevice(ScreenSurface& surface)
{
    ScreenDevice& device = *surface.Device;
    const Uint64 start = SDL_GetTicks64();
    for (;;) {
        bool recovered = !devicesRefused && device.Shows && device.Shows->Renew(surface);
        if (!recovered) {
            device.Shows.reset();
            device.Shows = ChoosePresenter(SdlWindowOf(surface.Window), surface.Width, surface.Height,
                                           surface.AutoStretch);
            recovered = device.Shows != nullptr;
        }
        if (recovered) {
            device.Lost = false;
            device.Stale = true;
            return true;
        }
        if (SDL_GetTicks64() - start >= LostDeviceWaitMilliseconds)
            return false;
        SDL_Delay(1);
    }
}

bool ShowBackBuffer(ScreenSurface& surface)
{
    ScreenDevice& device = *surface.Device;
    bool shown = true;
    if (!device.Shows->Present(surface, device.Stale, shown))
        return false;
    device.Stale = false;
    ForgetChanges(surface);
    if (shown)
        ++surface.PresentedFrames;
    WaitOutRefreshPeriod(surface, NowTicks());
    return true;
}

// Runs inside SDL's event pump, that is inside PollWindowEvent, on the program's thread.
int SDLCALL WatchWindowEvents(void* userData, SDL_Event* event)
{
    ScreenSurface& surface = *static_cast<ScreenSurface*>(userData);
    switch (event->type) {
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        surface.Device->Lost = true;
        break;
    case SDL_WINDOWEVENT:
        // Presenting leaves the back buffer as it was, so this shows the last frame again, whole.
        if (event->window.windowID == SDL_GetWindowID(SdlWindowOf(surface.Window))
            && (event->window.event == SDL_WINDOWEVENT_EXPOSED
                || event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
            surface.Device->Stale = true;
            PresentFrame(surface);
        }
        break;
    default:
        break;
    }
    return 0;
}

} // namespace

void ReleaseLayerDevice(ScreenSurface& surface)
{
    SDL_DelEventWatch(WatchWindowEvents, &surface);
    delete surface.Device;
}

// A GPU renderer where there is one; else the window's own framebuffer (on Wayland our own), written
// directly (SDL's software renderer would only copy the whole frame into it again); else SDL's software
// renderer; and where SDL has no framebuffer but through GL, Mesa's CPU rasteriser after all.
std::unique_ptr<Presenter> ChoosePresenter(SDL_Window* window, int width, int height, bool stretched)
{
    if (devicesRefused)
        return nullptr;
    bool cpuRasteriserWorks = false;
    if (AcceleratedRendererMayHelp()) {
        bool onTheCpu = false;
        if (auto accelerated = MakeRendererPresenter(window, width, height, true, onTheCpu)) {
            if (!onTheCpu)
                return accelerated;
            cpuRasteriserWorks = true;
        }
    }
    if (!stretched && !rendererPreferred) {
        if (auto wayland = MakeWaylandPresenter(window))
            return wayland;
        if (auto framebuffer = MakeWindowSurfacePresenter(window))
            return framebuffer;
    }
    bool onTheCpu = false;
    if (auto software = MakeRendererPresenter(window, width, height, false, onTheCpu))
        return software;
    return cpuRasteriserWorks ? MakeRendererPresenter(window, width, height, true, onTheCpu) : nullptr;
}

void RefuseScreenDevicesForTesting(bool refuse) { devicesRefused = refuse; }
void PreferRendererForTesting(bool prefer) { rendererPreferred = prefer; }
bool UsesWindowSurfaceForTesting(const ScreenSurface& surface)
{
    return surface.Device != nullptr && surface.Device->Shows && surface.Device->Shows->WritesWindowSurface();
}

namespace {

std::vector<Colour> ShownPicture(const ScreenSurface& surface, const SDL_Rect& area)
{
    if (surface.Device == nullptr || !surface.Device->Shows)
        return {};
    std::vector<Colour> pixels = surface.Device->Shows->ShownPicture(area);
    for (Colour& pixel : pixels)
        pixel &= 0xFFFFFFu;
    return pixels;
}

} // namespace

std::vector<Colour> PresentedPictureForTesting(const ScreenSurface& surface)
{
    return ShownPicture(surface, { surface.X, surface.Y, surface.Width, surface.Height });
}

std::vector<Colour> WindowPictureForTesting(const ScreenSurface& surface)
{
    int width = 0, height = 0;
    if (surface.Window == nullptr)
        return {};
    SDL_GetWindowSizeInPixels(SdlWindowOf(surface.Window), &width, &height);
    return ShownPicture(surface, { 0, 0, width, height });
}

bool IsLayerWindow(WindowHandle window) { return window != nullptr; }

void SizeStretchedLayerSurface(WindowHandle, int, int, int, int, int&, int&) { }

ScreenDevice* OpenLayerDevice(WindowHandle window, int width, int height, bool autoStretch)
{
    std::unique_ptr<Presenter> presenter = ChoosePresenter(SdlWindowOf(window), width, height, autoStretch);
    return presenter ? new ScreenDevice { std::move(presenter) } : nullptr;
}

bool HookLayerWindow(ScreenSurface& surface)
{
    surface.RefreshPeriodSeconds = RefreshPeriodOf(SdlWindowOf(surface.Window));
    SDL_AddEventWatch(WatchWindowEvents, &surface);
    return true;
}

LayerPresent PresentToLayerWindow(ScreenSurface& surface)
{
    if (surface.Device->Lost && !RecoverDevice(surface))
        return LayerPresent::GaveUp;
    return ShowBackBuffer(surface) ? LayerPresent::Shown : LayerPresent::Failed;
}
