// RendererPresenter.cpp: SDL's renderer (a GPU's, or SDL's software one) with a streaming frame texture:
// the changed rows go up into the texture, and the whole texture is copied out every frame.
#include <SDL.h>

#include <algorithm>

#include "display/ChangedTiles.h"
#include "display/ScreenSurface.h"
#include "display/linux/PixelCopy.h"
#include "display/linux/Presenter.h"

namespace {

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

// The frame texture is made in the window's own format where the renderer takes it, so that neither
// the upload nor the copy to the window converts pixels; red and blue are swapped as they are written.
Uint32 TextureFormatFor(SDL_Renderer* renderer, SDL_Window* window)
{
    const Uint32 windowFormat = SDL_GetWindowPixelFormat(window);
    SDL_RendererInfo info;
    if (TargetFormatOf(windowFormat).Conversion != PixelConversion::BySdl
        && SDL_GetRendererInfo(renderer, &info) == 0) {
        for (Uint32 index = 0; index < info.num_texture_formats; ++index) {
            if (info.texture_formats[index] == windowFormat)
                return windowFormat;
        }
    }
    return SDL_PIXELFORMAT_XBGR8888;
}

SDL_Rect SurfaceRectangle(const ScreenSurface& surface, int outputWidth, int outputHeight)
{
    const SurfacePlacement placement = PlacementInClient(surface, outputWidth, outputHeight);
    return { placement.Left, placement.Top, placement.Width, placement.Height };
}

class RendererPresenter final : public Presenter {
public:
    RendererPresenter(SDL_Window* into, SDL_Renderer* made)
        : window(into)
        , renderer(made)
    {
    }
    ~RendererPresenter() override
    {
        if (texture)
            SDL_DestroyTexture(texture);
        SDL_DestroyRenderer(renderer);
    }
    RendererPresenter(const RendererPresenter&) = delete;
    RendererPresenter& operator=(const RendererPresenter&) = delete;

    SDL_Renderer* Renderer() const { return renderer; }

    bool CreateFrameTexture(int width, int height)
    {
        if (texture)
            SDL_DestroyTexture(texture);
        texture = nullptr;
        format = TargetFormatOf(TextureFormatFor(renderer, window));
        texture = SDL_CreateTexture(renderer, format.PixelFormat, SDL_TEXTUREACCESS_STREAMING, width, height);
        return texture != nullptr;
    }

    // Uploads the changed rows (or all of them, when whole) into the texture. The renderer may discard its
    // own buffer at every present, so the whole texture is copied out every frame.
    bool Present(const ScreenSurface& surface, bool whole, bool& shown) override
    {
        shown = true;
        int top = 0, bottom = surface.Height;
        if (!whole) { // the rows of tiles between the first and the last that changed
            int firstRow = -1, lastRow = -1;
            ForEachChangedRun(surface, [&](const ChangedRun& run) {
                if (firstRow < 0)
                    firstRow = run.TileRow;
                lastRow = run.TileRow;
            });
            constexpr int tile = ScreenSurface::ChangeTileSize;
            top = firstRow < 0 ? 0 : firstRow * tile;
            bottom = firstRow < 0 ? 0 : std::min(surface.Height, lastRow * tile + tile);
        }
        if (top < bottom) {
            const SDL_Rect rows { 0, top, surface.Width, bottom - top };
            void* pixels = nullptr;
            int pitch = 0;
            if (SDL_LockTexture(texture, &rows, &pixels, &pitch) != 0)
                return false;
            const bool copied
                = CopyRectangle(surface, 0, top, surface.Width, bottom, pixels, pitch, 0, top, format);
            SDL_UnlockTexture(texture);
            if (!copied)
                return false;
        }
        int outputWidth = 0, outputHeight = 0;
        if (SDL_GetRendererOutputSize(renderer, &outputWidth, &outputHeight) != 0)
            return false;
        const SDL_Rect rectangle = SurfaceRectangle(surface, outputWidth, outputHeight);
        // A surface that covers the whole output needs no clear around it.
        if (rectangle.x > 0 || rectangle.y > 0 || rectangle.x + rectangle.w < outputWidth
            || rectangle.y + rectangle.h < outputHeight) {
            SDL_SetRenderDrawColor(renderer, WindowBackgroundLevel, WindowBackgroundLevel,
                                   WindowBackgroundLevel, 0xFF);
            SDL_RenderClear(renderer);
        }
        if (SDL_RenderCopy(renderer, texture, nullptr, &rectangle) != 0)
            return false;
        SDL_RenderPresent(renderer);
        return true;
    }

    // A reset device may take a moment to come back: the texture is made anew on the same renderer.
    bool Renew(const ScreenSurface& surface) override
    {
        return CreateFrameTexture(surface.Width, surface.Height);
    }

    std::vector<Colour> ShownPicture(const SDL_Rect& area) const override
    {
        std::vector<Colour> pixels(static_cast<std::size_t>(area.w) * static_cast<std::size_t>(area.h));
        const int pitch = area.w * static_cast<int>(sizeof(Colour));
        if (SDL_RenderReadPixels(renderer, &area, SDL_PIXELFORMAT_XBGR8888, pixels.data(), pitch) != 0)
            return {};
        return pixels;
    }

private:
    SDL_Window* const window;
    SDL_Renderer* const renderer;
    SDL_Texture* texture = nullptr;
    TargetFormat format;
};

} // namespace

std::unique_ptr<Presenter> MakeRendererPresenter(SDL_Window* window, int width, int height, bool accelerated,
                                                 bool& rasterisesOnTheCpu)
{
    rasterisesOnTheCpu = false;
    const Uint32 flags
        = (accelerated ? SDL_RENDERER_ACCELERATED : SDL_RENDERER_SOFTWARE) | SDL_RENDERER_PRESENTVSYNC;
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, flags);
    if (renderer == nullptr)
        return nullptr;
    auto presenter = std::make_unique<RendererPresenter>(window, renderer);
    if (!presenter->CreateFrameTexture(width, height))
        return nullptr;
    rasterisesOnTheCpu = RasterisesOnTheCpu(renderer);
    return presenter;
}
