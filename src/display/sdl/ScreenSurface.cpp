// ScreenSurface.cpp: the back buffer, presented through an SDL renderer at most once per refresh.
#include "display/ScreenSurface.h"

#include <SDL.h>

#include "display/sdl/HardwareGraphics.h"
#include "display/sdl/ScreenDevice.h"
#include "display/sdl/ScreenSystemTesting.h"

namespace {

bool devicesRefused = false;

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

SDL_Renderer* CreateRenderer(SDL_Window* window)
{
    if (devicesRefused)
        return nullptr;
    constexpr Uint32 accelerated = SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC;
    bool cpuRasteriserWorks = false;
    if (AcceleratedRendererMayHelp()) {
        if (SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, accelerated)) {
            if (!RasterisesOnTheCpu(renderer))
                return renderer;
            SDL_DestroyRenderer(renderer);
            cpuRasteriserWorks = true;
        }
    }
    // Virtual machines and virtual X servers may offer no accelerated renderer; SDL's own then does.
    if (SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_PRESENTVSYNC))
        return renderer;
    // Where SDL's own renderer has no framebuffer to draw into but through GL, the CPU rasteriser it is.
    return cpuRasteriserWorks ? SDL_CreateRenderer(window, -1, accelerated) : nullptr;
}

SDL_Texture* CreateFrameTexture(SDL_Renderer* renderer, int width, int height)
{
    if (devicesRefused)
        return nullptr;
    // Colour keeps red in the low byte, which is SDL's XBGR8888 read as a 32-bit value.
    return SDL_CreateTexture(renderer, SDL_PIXELFORMAT_XBGR8888, SDL_TEXTUREACCESS_STREAMING, width, height);
}

void DestroyDevice(ScreenSurface& surface)
{
    if (!surface.Device)
        return;
    if (surface.Device->Texture)
        SDL_DestroyTexture(surface.Device->Texture);
    if (surface.Device->Renderer)
        SDL_DestroyRenderer(surface.Device->Renderer);
    surface.Device->Texture = nullptr;
    surface.Device->Renderer = nullptr;
}

// A reset device may take a moment to come back. The texture is made anew, and the renderer
// too when the old one can no longer make one; the back buffer is ours and survives all this.
bool RecoverDevice(ScreenSurface& surface)
{
    const Uint64 start = SDL_GetTicks64();
    for (;;) {
        if (surface.Device->Texture)
            SDL_DestroyTexture(surface.Device->Texture);
        surface.Device->Texture = surface.Device->Renderer
            ? CreateFrameTexture(surface.Device->Renderer, surface.Width, surface.Height)
            : nullptr;
        if (!surface.Device->Texture) {
            DestroyDevice(surface);
            surface.Device->Renderer = CreateRenderer(surface.Window);
            if (surface.Device->Renderer)
                surface.Device->Texture = CreateFrameTexture(surface.Device->Renderer, surface.Width, surface.Height);
        }
        if (surface.Device->Texture) {
            surface.Device->Lost = false;
            return true;
        }
        if (SDL_GetTicks64() - start >= LostDeviceWaitMilliseconds)
            return false;
        SDL_Delay(1);
    }
}

SDL_Rect SurfaceRectangle(const ScreenSurface& surface)
{
    SDL_Rect rectangle { surface.X, surface.Y, surface.Width, surface.Height };
    int outputWidth = 0, outputHeight = 0;
    if (surface.AutoStretch
        && SDL_GetRendererOutputSize(surface.Device->Renderer, &outputWidth, &outputHeight) == 0) {
        rectangle.w = outputWidth - surface.X - surface.RightOffset;
        rectangle.h = outputHeight - surface.Y - surface.BottomOffset;
    }
    return rectangle;
}

// The renderer may discard its own buffer at every present, so every frame is the whole back buffer.
bool ShowBackBuffer(ScreenSurface& surface)
{
    const int pitch = surface.Width * static_cast<int>(sizeof(Colour));
    if (SDL_UpdateTexture(surface.Device->Texture, nullptr, surface.BackBuffer.data(), pitch) != 0)
        return false;
    SDL_SetRenderDrawColor(surface.Device->Renderer, WindowBackgroundLevel, WindowBackgroundLevel,
                           WindowBackgroundLevel, 0xFF);
    SDL_RenderClear(surface.Device->Renderer);
    const SDL_Rect rectangle = SurfaceRectangle(surface);
    if (SDL_RenderCopy(surface.Device->Renderer, surface.Device->Texture, nullptr, &rectangle) != 0)
        return false;
    SDL_RenderPresent(surface.Device->Renderer);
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
        // Presenting leaves the back buffer as it was, so this shows the last frame again.
        if (event->window.windowID == SDL_GetWindowID(surface.Window)
            && (event->window.event == SDL_WINDOWEVENT_EXPOSED
                || event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
            PresentFrame(surface);
        break;
    default:
        break;
    }
    return 0;
}

} // namespace

void RefuseScreenDevicesForTesting(bool refuse) { devicesRefused = refuse; }

int OpenScreenInWindow(ScreenSurface& surface, WindowHandle window, int x, int y, int width, int height,
                       int autoStretch, int rightOffset, int bottomOffset)
{
    CloseScreenSurface(surface);
    if (!IsScreenSystemReady() || !window || width <= 0 || height <= 0)
        return 0;
    SDL_Renderer* renderer = CreateRenderer(window);
    if (!renderer)
        return 0;
    SDL_Texture* texture = CreateFrameTexture(renderer, width, height);
    if (!texture) {
        SDL_DestroyRenderer(renderer);
        return 0;
    }
    surface.X = x;
    surface.Y = y;
    surface.AutoStretch = autoStretch != 0;
    surface.RightOffset = rightOffset;
    surface.BottomOffset = bottomOffset;
    surface.Window = window;
    surface.Device = new ScreenDevice { renderer, texture, false };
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

void CloseScreenSurface(ScreenSurface& surface)
{
    if (!surface.Open)
        return;
    if (surface.Window)
        SDL_DelEventWatch(WatchWindowEvents, &surface);
    DestroyDevice(surface);
    delete surface.Device;
    surface = ScreenSurface {};
}
