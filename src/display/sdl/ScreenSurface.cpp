// ScreenSurface.cpp: the back buffer, presented at most once per refresh, and only what changed of it.
#include "display/ScreenSurface.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "display/sdl/HardwareGraphics.h"
#include "display/sdl/ScreenDevice.h"
#include "display/sdl/ScreenSystemTesting.h"
#include "display/sdl/WaylandBuffers.h"

namespace {

bool devicesRefused = false;
bool rendererPreferred = false;

// A lost device is waited for this long, in steps of a millisecond.
constexpr std::uint64_t LostDeviceWaitMilliseconds = 32;

// What the window shows around the surface's rectangle, should the window ever be larger.
constexpr std::uint8_t WindowBackgroundLevel = 0xF0;

double RefreshPeriodOf(SDL_Window* window)
{
    const int displayIndex = SDL_GetWindowDisplayIndex(window);
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(displayIndex < 0 ? 0 : displayIndex, &mode) == 0 && mode.refresh_rate > 0)
        return 1.0 / mode.refresh_rate;
    return 1.0 / 60.0; // the display does not say
}

// Mesa's CPU rasterisers pass for accelerated GL. For one full-window copy per frame they cost
// several times the CPU of SDL's own software renderer, and spread it over a thread per core.
bool RasterisesOnTheCpu(SDL_Renderer* renderer)
{
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || SDL_strncmp(info.name, "opengl", 6) != 0
        || !SDL_GL_GetCurrentContext())
        return false;
    using GetString = const unsigned char*(SDLCALL*)(unsigned int);
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned int GlRenderer = 0x1F01;
    const auto* name = getString ? reinterpret_cast<const char*>(getString(GlRenderer)) : nullptr;
    return name
        && (SDL_strstr(name, "llvmpipe") || SDL_strstr(name, "softpipe")
            || SDL_strstr(name, "Software Rasterizer"));
}

PixelConversion ConversionTo(Uint32 format)
{
    switch (format) {
    case SDL_PIXELFORMAT_XBGR8888: // Colour itself
    case SDL_PIXELFORMAT_ABGR8888:
        return PixelConversion::None;
    case SDL_PIXELFORMAT_XRGB8888:
    case SDL_PIXELFORMAT_ARGB8888:
        return PixelConversion::SwapRedAndBlue;
    default:
        return PixelConversion::BySdl;
    }
}

// The frame texture is made in the window's own format where the renderer takes it, so that neither
// the upload nor the copy to the window converts pixels; red and blue are swapped as they are written.
Uint32 TextureFormatFor(SDL_Renderer* renderer, SDL_Window* window)
{
    const Uint32 windowFormat = SDL_GetWindowPixelFormat(window);
    SDL_RendererInfo info;
    if (ConversionTo(windowFormat) != PixelConversion::BySdl && SDL_GetRendererInfo(renderer, &info) == 0) {
        for (Uint32 index = 0; index < info.num_texture_formats; ++index) {
            if (info.texture_formats[index] == windowFormat)
                return windowFormat;
        }
    }
    return SDL_PIXELFORMAT_XBGR8888;
}

bool CreateFrameTexture(ScreenDevice& device, SDL_Window* window, int width, int height)
{
    if (devicesRefused)
        return false;
    const Uint32 format = TextureFormatFor(device.Renderer, window);
    device.Texture = SDL_CreateTexture(device.Renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height);
    device.PixelFormat = format;
    device.Conversion = ConversionTo(format);
    return device.Texture != nullptr;
}

bool UseWindowSurface(ScreenDevice& device, SDL_Window* window)
{
    if (devicesRefused)
        return false;
    SDL_Surface* windowSurface = SDL_GetWindowSurface(window);
    if (windowSurface == nullptr)
        return false;
    device.UsesWindowSurface = true;
    device.PixelFormat = windowSurface->format->format;
    device.Conversion = ConversionTo(device.PixelFormat);
    return true;
}

bool UseWaylandBuffers(ScreenDevice& device, SDL_Window* window)
{
    if (devicesRefused)
        return false;
    device.Wayland = OpenWaylandBuffers(window);
    if (device.Wayland == nullptr)
        return false;
    device.PixelFormat = SDL_PIXELFORMAT_XRGB8888;
    device.Conversion = ConversionTo(device.PixelFormat);
    return true;
}

void DestroyDevice(ScreenDevice& device)
{
    CloseWaylandBuffers(device.Wayland);
    if (device.Texture)
        SDL_DestroyTexture(device.Texture);
    if (device.Renderer)
        SDL_DestroyRenderer(device.Renderer);
    device = ScreenDevice {};
}

bool UseRenderer(ScreenDevice& device, SDL_Window* window, int width, int height, Uint32 flags)
{
    device.Renderer = SDL_CreateRenderer(window, -1, flags);
    if (device.Renderer && CreateFrameTexture(device, window, width, height))
        return true;
    DestroyDevice(device);
    return false;
}

// A GPU renderer where there is one; else the window's own framebuffer (on Wayland our own), written
// directly (SDL's software renderer would only copy the whole frame into it again); else SDL's software renderer; and where SDL
// has no framebuffer but through GL, Mesa's CPU rasteriser after all.
bool CreateDevice(ScreenDevice& device, SDL_Window* window, int width, int height, bool stretched)
{
    if (devicesRefused)
        return false;
    constexpr Uint32 accelerated = SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC;
    bool cpuRasteriserWorks = false;
    if (AcceleratedRendererMayHelp() && UseRenderer(device, window, width, height, accelerated)) {
        if (!RasterisesOnTheCpu(device.Renderer))
            return true;
        DestroyDevice(device);
        cpuRasteriserWorks = true;
    }
    if (!stretched && !rendererPreferred && (UseWaylandBuffers(device, window) || UseWindowSurface(device, window)))
        return true;
    if (UseRenderer(device, window, width, height, SDL_RENDERER_SOFTWARE | SDL_RENDERER_PRESENTVSYNC))
        return true;
    return cpuRasteriserWorks && UseRenderer(device, window, width, height, accelerated);
}

// A reset device may take a moment to come back. The texture is made anew, and the renderer too when
// the old one can no longer make one; the back buffer is ours and survives all this.
bool RecoverDevice(ScreenSurface& surface)
{
    ScreenDevice& device = *surface.Device;
    const Uint64 start = SDL_GetTicks64();
    for (;;) {
        bool recovered = false;
        if (device.UsesWindowSurface) {
            recovered = UseWindowSurface(device, surface.Window);
        } else {
            if (device.Texture)
                SDL_DestroyTexture(device.Texture);
            device.Texture = nullptr;
            recovered = device.Renderer && CreateFrameTexture(device, surface.Window, surface.Width, surface.Height);
        }
        if (!recovered) {
            DestroyDevice(device);
            recovered = CreateDevice(device, surface.Window, surface.Width, surface.Height, surface.AutoStretch);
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

// A run of back-buffer pixels in a 32-bit format of the window's.
void ConvertPixels(const Colour* from, std::uint32_t* to, int count, PixelConversion conversion)
{
    if (conversion == PixelConversion::None) {
        SDL_memcpy(to, from, static_cast<std::size_t>(count) * sizeof(Colour));
        return;
    }
    for (int index = 0; index < count; ++index) {
        const Colour pixel = from[index];
        to[index] = 0xFF000000u | ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu);
    }
}

// Copies the rectangle [left, right) by [top, bottom) of the back buffer to target, whose pixel (0, 0)
// takes the back buffer's (originX, originY).
bool CopyRectangle(const ScreenSurface& surface, int left, int top, int right, int bottom, void* target,
                   int targetPitch, int originX, int originY)
{
    const ScreenDevice& device = *surface.Device;
    auto* const base = static_cast<std::uint8_t*>(target);
    const auto at = [&](int x, int y) {
        return base + static_cast<std::ptrdiff_t>(y - originY) * targetPitch
            + static_cast<std::ptrdiff_t>(x - originX) * SDL_BYTESPERPIXEL(device.PixelFormat);
    };
    const Colour* const source = surface.BackBuffer.data() + static_cast<std::ptrdiff_t>(top) * surface.Width + left;
    const int sourcePitch = surface.Width * static_cast<int>(sizeof(Colour));
    if (device.Conversion == PixelConversion::BySdl)
        return SDL_ConvertPixels(right - left, bottom - top, SDL_PIXELFORMAT_XBGR8888, source, sourcePitch,
                                 device.PixelFormat, at(left, top), targetPitch)
            == 0;
    for (int y = top; y < bottom; ++y)
        ConvertPixels(source + static_cast<std::ptrdiff_t>(y - top) * surface.Width,
                      reinterpret_cast<std::uint32_t*>(at(left, y)), right - left, device.Conversion);
    return true;
}

// Copies the listed rows of the back buffer into the window's framebuffer. The framebuffer has mostly left
// the caches since the last frame: the rows some way ahead are asked for early, so that their misses
// overlap.
bool CopyRows(const ScreenSurface& surface, const std::vector<SDL_Rect>& rows, SDL_Surface* windowSurface)
{
    constexpr std::size_t ahead = 8;
    const auto target = [&](const SDL_Rect& row) {
        return static_cast<std::uint8_t*>(windowSurface->pixels)
            + static_cast<std::ptrdiff_t>(row.y + surface.Y) * windowSurface->pitch
            + static_cast<std::ptrdiff_t>(row.x + surface.X) * windowSurface->format->BytesPerPixel;
    };
    const PixelConversion conversion = surface.Device->Conversion;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i + ahead < rows.size())
            __builtin_prefetch(target(rows[i + ahead]), 1);
        const SDL_Rect& row = rows[i];
        if (conversion == PixelConversion::BySdl) {
            if (!CopyRectangle(surface, row.x, row.y, row.x + row.w, row.y + 1, windowSurface->pixels,
                               windowSurface->pitch, -surface.X, -surface.Y))
                return false;
            continue;
        }
        // The common case, a few pixels at a time: no call per row.
        ConvertPixels(surface.BackBuffer.data() + static_cast<std::ptrdiff_t>(row.y) * surface.Width + row.x,
                      reinterpret_cast<std::uint32_t*>(target(row)), row.w, conversion);
    }
    return true;
}

// Writes what changed of the back buffer (as the tiles given say, or everything when whole) into a
// framebuffer that holds what was presented before, and lists the rectangles the display is to take.
bool DrawChanges(ScreenSurface& surface, const std::vector<std::uint8_t>& changedTiles, bool whole,
                 SDL_Surface* windowSurface)
{
    ScreenDevice& device = *surface.Device;
    if (SDL_MUSTLOCK(windowSurface) && SDL_LockSurface(windowSurface) != 0)
        return false;
    // The part of the back buffer that lands inside the window.
    const int visibleRight = std::min(surface.Width, windowSurface->w - surface.X);
    const int visibleBottom = std::min(surface.Height, windowSurface->h - surface.Y);
    const int visibleLeft = std::max(0, -surface.X);
    const int visibleTop = std::max(0, -surface.Y);
    std::vector<SDL_Rect>& rectangles = device.Rectangles;
    rectangles.clear();
    bool copied = true;
    if (whole) {
        const Uint32 background = SDL_MapRGB(windowSurface->format, WindowBackgroundLevel, WindowBackgroundLevel,
                                             WindowBackgroundLevel);
        SDL_FillRect(windowSurface, nullptr, background);
        if (visibleLeft < visibleRight && visibleTop < visibleBottom)
            copied = CopyRectangle(surface, visibleLeft, visibleTop, visibleRight, visibleBottom,
                                   windowSurface->pixels, windowSurface->pitch, -surface.X, -surface.Y);
        rectangles.push_back({ 0, 0, windowSurface->w, windowSurface->h });
    } else {
        // Each run of changed tiles in a row of tiles travels as one rectangle, and grows downwards over
        // the same run in the rows below: the display handles one request per rectangle.
        constexpr int tile = ScreenSurface::ChangeTileSize;
        std::vector<int>& growing = device.GrowingRectangle; // by the run's first column: the rectangle above
        growing.assign(static_cast<std::size_t>(surface.ChangeTilesAcross), -1);
        std::vector<SDL_Rect>& changedRowList = device.ChangedRows;
        changedRowList.clear();
        for (int tileRow = 0; tileRow < surface.ChangeTilesDown; ++tileRow) {
            const std::uint8_t* const flags
                = changedTiles.data() + static_cast<std::ptrdiff_t>(tileRow) * surface.ChangeTilesAcross;
            for (int column = 0; column < surface.ChangeTilesAcross;) {
                if (flags[column] == 0) {
                    // Most tiles are unchanged: eight at a time over them.
                    std::uint64_t eight = 0;
                    if (column + 8 <= surface.ChangeTilesAcross) {
                        std::memcpy(&eight, flags + column, sizeof eight);
                        if (eight == 0) {
                            column += 8;
                            continue;
                        }
                    }
                    ++column;
                    continue;
                }
                int end = column + 1;
                unsigned changedRows = flags[column];
                while (end < surface.ChangeTilesAcross && flags[end] != 0)
                    changedRows |= flags[end++];
                const int left = std::max(visibleLeft, column * tile);
                const int right = std::min(visibleRight, end * tile);
                const int top = std::max(visibleTop, tileRow * tile);
                const int bottom = std::min(visibleBottom, (tileRow + 1) * tile);
                if (left < right && top < bottom) {
                    // The framebuffer holds what was presented before: only the rows that changed since
                    // are copied, and the run travels whole.
                    for (int y = top; y < bottom; ++y)
                        if (changedRows & (1u << (y - tileRow * tile)))
                            changedRowList.push_back({ left, y, right - left, 1 });
                    const SDL_Rect run { left + surface.X, top + surface.Y, right - left, bottom - top };
                    int& above = growing[static_cast<std::size_t>(column)];
                    SDL_Rect* const grown = above >= 0 ? &rectangles[static_cast<std::size_t>(above)] : nullptr;
                    if (grown != nullptr && grown->x == run.x && grown->w == run.w && grown->y + grown->h == run.y) {
                        grown->h += run.h;
                    } else {
                        above = static_cast<int>(rectangles.size());
                        rectangles.push_back(run);
                    }
                }
                column = end;
            }
        }
        copied = CopyRows(surface, changedRowList, windowSurface);
    }
    if (SDL_MUSTLOCK(windowSurface))
        SDL_UnlockSurface(windowSurface);
    return copied;
}

// Writes what changed (or, when stale, everything) into the window's framebuffer and sends exactly
// those rectangles to the display.
bool PresentToWindowSurface(ScreenSurface& surface)
{
    ScreenDevice& device = *surface.Device;
    SDL_Surface* const windowSurface = SDL_GetWindowSurface(surface.Window);
    if (windowSurface == nullptr || windowSurface->format->format != device.PixelFormat
        || !DrawChanges(surface, surface.ChangedTiles, device.Stale, windowSurface))
        return false;
    const std::vector<SDL_Rect>& rectangles = device.Rectangles;
    return rectangles.empty()
        || SDL_UpdateWindowSurfaceRects(surface.Window, rectangles.data(), static_cast<int>(rectangles.size())) == 0;
}

// The changes go to each of the buffers; the one free when the compositor asks for a frame gets all it
// lacks. Where the compositor has not asked within a refresh period (a hidden window), nothing is shown.
// False once the connection is lost.
bool PresentToWayland(ScreenSurface& surface, bool& shown)
{
    ScreenDevice& device = *surface.Device;
    shown = false;
    if (!NoteWaylandChanges(*device.Wayland, surface.ChangedTiles, device.Stale, surface.ChangeTilesAcross,
                            surface.ChangeTilesDown))
        return false;
    WaylandBuffer* buffer = nullptr;
    const auto period = static_cast<std::uint64_t>(surface.RefreshPeriodSeconds * 1e9);
    switch (WaitForWaylandBuffer(*device.Wayland, period, buffer)) {
    case WaylandWait::Lost:
        return false;
    case WaylandWait::TimedOut:
        return true;
    case WaylandWait::Ready:
        break;
    }
    if (!DrawChanges(surface, buffer->ChangedTiles, buffer->Whole, buffer->Pixels)
        || !CommitWaylandBuffer(*device.Wayland, *buffer, device.Rectangles))
        return false;
    shown = true;
    return true;
}

SDL_Rect SurfaceRectangle(const ScreenSurface& surface, int outputWidth, int outputHeight)
{
    SDL_Rect rectangle { surface.X, surface.Y, surface.Width, surface.Height };
    if (surface.AutoStretch) {
        rectangle.w = outputWidth - surface.X - surface.RightOffset;
        rectangle.h = outputHeight - surface.Y - surface.BottomOffset;
    }
    return rectangle;
}

// Uploads the changed rows (or all of them, when stale) into the texture. The renderer may discard its
// own buffer at every present, so the whole texture is copied out every frame.
bool PresentThroughRenderer(ScreenSurface& surface)
{
    ScreenDevice& device = *surface.Device;
    int top = 0, bottom = surface.Height;
    if (!device.Stale) { // the rows of tiles between the first and the last that changed
        const auto& tiles = surface.ChangedTiles;
        const auto changed = [](std::uint8_t rows) { return rows != 0; };
        const auto first = std::find_if(tiles.begin(), tiles.end(), changed);
        const auto last = std::find_if(tiles.rbegin(), tiles.rend(), changed);
        constexpr int tile = ScreenSurface::ChangeTileSize;
        top = first == tiles.end() ? 0
                                   : static_cast<int>(first - tiles.begin()) / surface.ChangeTilesAcross * tile;
        bottom = first == tiles.end()
            ? 0
            : std::min(surface.Height,
                       (static_cast<int>(tiles.rend() - last) - 1) / surface.ChangeTilesAcross * tile + tile);
    }
    if (top < bottom) {
        const SDL_Rect rows { 0, top, surface.Width, bottom - top };
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(device.Texture, &rows, &pixels, &pitch) != 0)
            return false;
        const bool copied = CopyRectangle(surface, 0, top, surface.Width, bottom, pixels, pitch, 0, top);
        SDL_UnlockTexture(device.Texture);
        if (!copied)
            return false;
    }
    int outputWidth = 0, outputHeight = 0;
    if (SDL_GetRendererOutputSize(device.Renderer, &outputWidth, &outputHeight) != 0)
        return false;
    const SDL_Rect rectangle = SurfaceRectangle(surface, outputWidth, outputHeight);
    // A surface that covers the whole output needs no clear around it.
    if (rectangle.x > 0 || rectangle.y > 0 || rectangle.x + rectangle.w < outputWidth
        || rectangle.y + rectangle.h < outputHeight) {
        SDL_SetRenderDrawColor(device.Renderer, WindowBackgroundLevel, WindowBackgroundLevel,
                               WindowBackgroundLevel, 0xFF);
        SDL_RenderClear(device.Renderer);
    }
    if (SDL_RenderCopy(device.Renderer, device.Texture, nullptr, &rectangle) != 0)
        return false;
    SDL_RenderPresent(device.Renderer);
    return true;
}

bool ShowBackBuffer(ScreenSurface& surface)
{
    bool shown = true;
    const bool presented = surface.Device->Wayland ? PresentToWayland(surface, shown)
        : surface.Device->UsesWindowSurface        ? PresentToWindowSurface(surface)
                                                   : PresentThroughRenderer(surface);
    if (!presented)
        return false;
    surface.Device->Stale = false;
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
        if (event->window.windowID == SDL_GetWindowID(surface.Window)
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

void RefuseScreenDevicesForTesting(bool refuse) { devicesRefused = refuse; }
void PreferRendererForTesting(bool prefer) { rendererPreferred = prefer; }
bool UsesWindowSurfaceForTesting(const ScreenSurface& surface)
{
    return surface.Device != nullptr && surface.Device->UsesWindowSurface;
}

std::vector<Colour> PresentedPictureForTesting(const ScreenSurface& surface)
{
    std::vector<Colour> pixels(static_cast<std::size_t>(surface.Width) * static_cast<std::size_t>(surface.Height));
    const int pitch = surface.Width * static_cast<int>(sizeof(Colour));
    if (surface.Device == nullptr)
        return {};
    if (surface.Device->Wayland || surface.Device->UsesWindowSurface) {
        const WaylandBuffer* shown = surface.Device->Wayland ? ShownWaylandBuffer(*surface.Device->Wayland) : nullptr;
        SDL_Surface* const windowSurface = shown ? shown->Pixels
            : surface.Device->Wayland            ? nullptr
                                                 : SDL_GetWindowSurface(surface.Window);
        if (windowSurface == nullptr
            || SDL_ConvertPixels(surface.Width, surface.Height, windowSurface->format->format,
                                 static_cast<std::uint8_t*>(windowSurface->pixels) + surface.Y * windowSurface->pitch
                                     + surface.X * windowSurface->format->BytesPerPixel,
                                 windowSurface->pitch, SDL_PIXELFORMAT_XBGR8888, pixels.data(), pitch)
                != 0)
            return {};
    } else if (SDL_RenderReadPixels(surface.Device->Renderer, nullptr, SDL_PIXELFORMAT_XBGR8888, pixels.data(),
                                    pitch)
               != 0) {
        return {};
    }
    for (Colour& pixel : pixels)
        pixel &= 0xFFFFFFu;
    return pixels;
}

namespace {

void ReleaseDevice(ScreenSurface& surface)
{
    SDL_DelEventWatch(WatchWindowEvents, &surface);
    DestroyDevice(*surface.Device);
    delete surface.Device;
}

} // namespace

int OpenScreenInWindow(ScreenSurface& surface, WindowHandle window, int x, int y, int width, int height,
                       int autoStretch, int rightOffset, int bottomOffset)
{
    CloseScreenSurface(surface);
    if (!IsScreenSystemReady() || !window || width <= 0 || height <= 0)
        return 0;
    auto* device = new ScreenDevice {};
    if (!CreateDevice(*device, window, width, height, autoStretch != 0)) {
        delete device;
        return 0;
    }
    AttachToWindow(surface, window, device, x, y, autoStretch, rightOffset, bottomOffset);
    surface.ReleaseDevice = ReleaseDevice;
    surface.RefreshPeriodSeconds = RefreshPeriodOf(window);
    OpenBlackBackBuffer(surface, width, height);
    SDL_AddEventWatch(WatchWindowEvents, &surface);
    return 1;
}

int PresentFrame(ScreenSurface& surface)
{
    if (!surface.Open || !surface.Active || !surface.Window)
        return 1;
    if (surface.Device->Lost && !RecoverDevice(surface)) {
        surface.Active = false;
        return 0;
    }
    if (!ShowBackBuffer(surface))
        surface.Active = false;
    return 1;
}

