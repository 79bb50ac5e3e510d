// ScreenSurface.cpp: the back buffer, presented on Win32 by a GDI copy at most once per refresh.
//
// GDI rather than Direct3D 9: the picture is one 640 by 480 copy per frame with no scaling, which
// GDI does pixel for pixel on every Windows and under Wine, at a fraction of the CPU that a 3D
// device costs where it is emulated.
#include "display/ScreenSurface.h"
#include "display/Platform.h"

#include <dwmapi.h>
#include <windows.h>

#include "display/win32/Hwnd.h"
#include "display/win32/ScreenDevice.h"
#include "display/layer/LayerHooks.h"

namespace {

// The property of the window that leads its hooked handler to the surface.
constexpr wchar_t SurfaceProperty[] = L"LangtonsLoopsScreenSurface";

// DwmFlush that returns sooner than this did not wait for a composition pass.
constexpr std::uint64_t RealWaitNanoseconds = 500'000;

ScreenSurface* SurfaceOf(HWND window)
{
    return static_cast<ScreenSurface*>(GetPropW(window, SurfaceProperty));
}

// The refresh rate of the display the window is on; 0 and 1 mean the hardware's default.
double RefreshPeriodOf(HWND window)
{
    MONITORINFOEXW monitor {};
    monitor.cbSize = sizeof monitor;
    HMONITOR handle = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
    const wchar_t* device = handle && GetMonitorInfoW(handle, &monitor) ? monitor.szDevice : nullptr;
    DEVMODEW mode {};
    mode.dmSize = sizeof mode;
    if (EnumDisplaySettingsW(device, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 1)
        return 1.0 / mode.dmDisplayFrequency;
    return 1.0 / 60.0; // the display does not say
}

RECT SurfaceRectangle(const ScreenSurface& surface)
{
    RECT client {};
    if (surface.AutoStretch && !GetClientRect(HwndOf(surface.Window), &client))
        return { surface.X, surface.Y, surface.X + surface.Width, surface.Y + surface.Height };
    const SurfacePlacement placement = PlacementInClient(surface, client.right, client.bottom);
    return { placement.Left, placement.Top, placement.Left + placement.Width, placement.Top + placement.Height };
}

// A 32-bit top-down DIB section, all black, in a memory context of its own.
bool CreateDevice(ScreenDevice& device, int width, int height)
{
    BITMAPINFO format {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height; // top row first, as in the back buffer
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    device.Frame = CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &pixels, nullptr, 0);
    device.MemoryContext = CreateCompatibleDC(nullptr);
    if (!device.Frame || !device.MemoryContext || !pixels)
        return false;
    device.FormerBitmap = SelectObject(device.MemoryContext, device.Frame);
    if (!device.FormerBitmap)
        return false;
    device.FramePixels = static_cast<std::uint32_t*>(pixels);
    return true;
}

void DestroyDevice(ScreenDevice& device)
{
    if (device.FormerBitmap)
        SelectObject(device.MemoryContext, device.FormerBitmap);
    if (device.MemoryContext)
        DeleteDC(device.MemoryContext);
    if (device.Frame)
        DeleteObject(device.Frame);
    device = ScreenDevice {};
}

// The whole back buffer, every frame. Converting only the pixels that changed costs less CPU, but under
// Wine the frame's memory is what the X server reads from after the copy, and the sooner the next frame
// writes it, the more often a shown frame is torn: whole, the conversion leaves it the time it needs.
// Colour keeps red in the low byte; a BI_RGB pixel keeps blue there.
void CopyIntoFrame(const ScreenSurface& surface)
{
    GdiFlush(); // no GDI call may still be working on the DIB section
    std::uint32_t* target = surface.Device->FramePixels;
    for (const Colour colour : surface.BackBuffer)
        *target++ = (RedOf(colour) << 16) | (GreenOf(colour) << 8) | BlueOf(colour);
}

// With composition on (always, from Windows 8 on) DwmFlush returns at the next composition pass,
// which follows the retrace. Where it returns at once (no composition; Wine) the pacing guard sleeps
// out the rest of the refresh period instead.
void WaitForRetrace(ScreenSurface& surface)
{
    BOOL composed = FALSE;
    const std::uint64_t before = NowTicks();
    if (SUCCEEDED(DwmIsCompositionEnabled(&composed)) && composed && SUCCEEDED(DwmFlush())) {
        const std::uint64_t after = NowTicks();
        if (after - before >= RealWaitNanoseconds) {
            surface.LastPresentTicks = after;
            return;
        }
    }
    WaitOutRefreshPeriod(surface, NowTicks());
}

// The whole back buffer, every frame.
bool ShowBackBuffer(ScreenSurface& surface)
{
    CopyIntoFrame(surface);
    HDC target = GetDC(HwndOf(surface.Window));
    if (!target)
        return false;
    const RECT rectangle = SurfaceRectangle(surface);
    BOOL copied = FALSE;
    if (surface.AutoStretch) {
        SetStretchBltMode(target, COLORONCOLOR);
        copied = StretchBlt(target, rectangle.left, rectangle.top, rectangle.right - rectangle.left,
                            rectangle.bottom - rectangle.top, surface.Device->MemoryContext, 0, 0,
                            surface.Width, surface.Height, SRCCOPY);
    } else {
        copied = BitBlt(target, rectangle.left, rectangle.top, surface.Width, surface.Height,
                        surface.Device->MemoryContext, 0, 0, SRCCOPY);
    }
    ReleaseDC(HwndOf(surface.Window), target);
    // Under Wine the window's pixels reach the X server when GDI is flushed, else at the next poll, just
    // before the next frame's copy, which would then write them while the server may still be reading
    // them (a torn frame, more often the quicker the frame between): handed over now, they have a
    // whole refresh period. On Windows this only empties GDI's batch.
    GdiFlush();
    if (!copied)
        return false;
    ++surface.PresentedFrames;
    WaitForRetrace(surface);
    return true;
}

// Sits in front of the window's own handler, on the program's thread, inside PollWindowEvent or a
// modal loop of the system's. Presenting leaves the back buffer as it was, so a repaint shows the
// last frame again.
LRESULT CALLBACK HookedWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ScreenSurface* surface = SurfaceOf(window);
    if (!surface || !surface->Device)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        const RECT rectangle = SurfaceRectangle(*surface);
        ValidateRect(window, &rectangle);
        PresentFrame(*surface);
        break;
    }
    case WM_ERASEBKGND: {
        // The background is painted around the surface, never under it: no flash of grey.
        const RECT rectangle = SurfaceRectangle(*surface);
        ExcludeClipRect(reinterpret_cast<HDC>(wParam), rectangle.left, rectangle.top, rectangle.right,
                        rectangle.bottom);
        break;
    }
    case WM_SIZE:
        PresentFrame(*surface);
        break;
    default:
        break;
    }
    return CallWindowProcW(surface->Device->WindowProcedure, window, message, wParam, lParam);
}

bool HookWindow(ScreenSurface& surface, HWND window)
{
    if (!SetPropW(window, SurfaceProperty, &surface))
        return false;
    // Fails for a window of another program: its messages do not pass through this one.
    const LONG_PTR own
        = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HookedWindowProcedure));
    if (own == 0) {
        RemovePropW(window, SurfaceProperty);
        return false;
    }
    surface.Device->WindowProcedure = reinterpret_cast<WNDPROC>(own);
    return true;
}

void UnhookWindow(ScreenSurface& surface)
{
    HWND window = HwndOf(surface.Window);
    if (!IsWindow(window))
        return;
    if (GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(HookedWindowProcedure))
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(surface.Device->WindowProcedure));
    RemovePropW(window, SurfaceProperty);
    InvalidateRect(window, nullptr, TRUE); // the window's background comes back where the surface was
}

} // namespace

void ReleaseLayerDevice(ScreenSurface& surface)
{
    UnhookWindow(surface);
    DestroyDevice(*surface.Device);
    delete surface.Device;
}

bool IsLayerWindow(WindowHandle window) { return window != nullptr && IsWindow(HwndOf(window)); }

void SizeStretchedLayerSurface(WindowHandle, int, int, int, int, int&, int&) { }

ScreenDevice* OpenLayerDevice(WindowHandle, int width, int height, bool)
{
    auto* device = new ScreenDevice {};
    if (!CreateDevice(*device, width, height)) {
        DestroyDevice(*device);
        delete device;
        return nullptr;
    }
    return device;
}

bool HookLayerWindow(ScreenSurface& surface)
{
    HWND window = HwndOf(surface.Window);
    if (!HookWindow(surface, window))
        return false;
    surface.RefreshPeriodSeconds = RefreshPeriodOf(window);
    return true;
}

// GDI has no device that the system could take away: a failed copy leaves the surface inactive. The whole
// back buffer travels each time.
LayerPresent PresentToLayerWindow(ScreenSurface& surface)
{
    return ShowBackBuffer(surface) ? LayerPresent::Shown : LayerPresent::Failed;
}

