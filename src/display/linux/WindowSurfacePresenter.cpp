// WindowSurfacePresenter.cpp: the window's own framebuffer (shared memory on X11), written directly where no
// GPU is there to help: SDL's software renderer would only copy the whole frame into it again.
#include <SDL.h>

#include <optional>

#include "display/ScreenSurface.h"
#include "display/linux/PixelCopy.h"
#include "display/linux/Presenter.h"

namespace {

class WindowSurfacePresenter final : public Presenter {
public:
    WindowSurfacePresenter(SDL_Window* into, std::uint32_t pixelFormat)
        : window(into)
        , writer(std::in_place, TargetFormatOf(pixelFormat))
    {
    }

    // Writes what changed (or, when whole, everything) into the window's framebuffer and sends exactly
    // those rectangles to the display.
    bool Present(const ScreenSurface& surface, bool whole, bool& shown) override
    {
        shown = true;
        SDL_Surface* const framebuffer = SDL_GetWindowSurface(window);
        if (framebuffer == nullptr || framebuffer->format->format != writer->Format.PixelFormat
            || !writer->DrawChanges(surface, surface.ChangedTiles.data(), whole, framebuffer))
            return false;
        const std::vector<SDL_Rect>& rectangles = writer->Rectangles();
        return rectangles.empty()
            || SDL_UpdateWindowSurfaceRects(window, rectangles.data(), static_cast<int>(rectangles.size()))
            == 0;
    }

    // The framebuffer is asked for again, in whatever format it now has.
    bool Renew(const ScreenSurface&) override
    {
        SDL_Surface* const framebuffer = SDL_GetWindowSurface(window);
        if (framebuffer == nullptr)
            return false;
        writer.emplace(TargetFormatOf(framebuffer->format->format));
        return true;
    }

    std::vector<Colour> ShownPicture(const SDL_Rect& area) const override
    {
        return PictureInFramebuffer(SDL_GetWindowSurface(window), area);
    }

    bool WritesWindowSurface() const override { return true; }

private:
    SDL_Window* const window;
    std::optional<FramebufferWriter> writer;
};

} // namespace

std::unique_ptr<Presenter> MakeWindowSurfacePresenter(SDL_Window* window)
{
    SDL_Surface* const framebuffer = SDL_GetWindowSurface(window);
    if (framebuffer == nullptr)
        return nullptr;
    return std::make_unique<WindowSurfacePresenter>(window, framebuffer->format->format);
}
