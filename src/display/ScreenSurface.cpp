// ScreenSurface.cpp: what every platform's surface shares: the back buffer, its drawing context and
// the pacing guard. Presentation itself is the platform layer's.
#include "display/ScreenSurface.h"

#include <algorithm>
#include <chrono>
#include <thread>

std::uint64_t NowTicks()
{
    const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count());
}

// A present that waited for the retrace ends at least one refresh period after the previous one.
// One that came back sooner did not wait (a virtual X server, or no retrace to wait for), so the rest
// of the period is slept away; where the retrace wait is real this adds nothing.
void WaitOutRefreshPeriod(ScreenSurface& surface, std::uint64_t presentedAt)
{
    const auto period = static_cast<std::uint64_t>(surface.RefreshPeriodSeconds * 1e9);
    const std::uint64_t sincePrevious = presentedAt - surface.LastPresentTicks;
    if (surface.LastPresentTicks != 0 && sincePrevious < period) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(period - sincePrevious));
        presentedAt = NowTicks();
    }
    surface.LastPresentTicks = presentedAt;
}

// The back buffer is cleared to black when a surface opens, and never again.
void OpenBlackBackBuffer(ScreenSurface& surface, int width, int height)
{
    surface.Width = width;
    surface.Height = height;
    surface.BackBuffer.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                              MakeColour(0, 0, 0));
    constexpr int tile = ScreenSurface::ChangeTileSize;
    surface.ChangeTilesAcross = (width + tile - 1) / tile;
    surface.ChangeTilesDown = (height + tile - 1) / tile;
    surface.ChangedTiles.assign(
        static_cast<std::size_t>(surface.ChangeTilesAcross) * static_cast<std::size_t>(surface.ChangeTilesDown),
        WholeTileChanged);
    surface.ShownCells.clear();
    surface.Open = true;
    surface.Active = true;
}

void AttachToWindow(ScreenSurface& surface, WindowHandle window, ScreenDevice* device,
                    void (*releaseDevice)(ScreenSurface&), int x, int y, int width, int height, int autoStretch,
                    int rightOffset, int bottomOffset)
{
    surface.X = x;
    surface.Y = y;
    surface.AutoStretch = autoStretch != 0;
    surface.RightOffset = rightOffset;
    surface.BottomOffset = bottomOffset;
    surface.Window = window;
    surface.Device = device;
    surface.ReleaseDevice = releaseDevice;
    OpenBlackBackBuffer(surface, width, height);
}

void ForgetChanges(ScreenSurface& surface) { std::fill(surface.ChangedTiles.begin(), surface.ChangedTiles.end(), 0); }

int OpenOffscreenSurface(ScreenSurface& surface, int width, int height)
{
    CloseScreenSurface(surface);
    if (width <= 0 || height <= 0)
        return 0;
    OpenBlackBackBuffer(surface, width, height);
    return 1;
}

void CloseScreenSurface(ScreenSurface& surface)
{
    if (!surface.Open)
        return;
    if (surface.ReleaseDevice)
        surface.ReleaseDevice(surface);
    surface = ScreenSurface {};
}

int BeginScreenDrawing(ScreenSurface& surface)
{
    if (!surface.Open)
        return 0;
    surface.DrawPixels = surface.BackBuffer.data();
    surface.DrawWidth = surface.Width;
    surface.DrawHeight = surface.Height;
    ++surface.DrawingContexts;
    return 1;
}

void EndScreenDrawing(ScreenSurface& surface)
{
    surface.DrawPixels = nullptr;
    surface.DrawWidth = 0;
    surface.DrawHeight = 0;
}
