// Presenter.h: what shows the back buffer in the window on Linux. There are three: SDL's renderer and its
// frame texture, the window's own framebuffer written directly, and our own Wayland buffers; one is chosen
// when the surface opens (ChoosePresenter), and again should its device be lost for good.
#pragma once
#include <SDL_rect.h>

#include <memory>
#include <vector>

#include "display/Colour.h"

struct ScreenSurface;
struct SDL_Window;

class Presenter {
public:
    virtual ~Presenter() = default;

    // Sends what changed of the back buffer (everything when whole) to the window; false when that
    // failed. shown: a frame reached the window (a hidden window's compositor may ask for none).
    virtual bool Present(const ScreenSurface& surface, bool whole, bool& shown) = 0;

    // After the renderer reported its targets or device reset: makes what it draws with anew, in place;
    // false where a presenter must be chosen again.
    virtual bool Renew(const ScreenSurface& surface) = 0;

    // What the window shows in the area, as Colour values; empty when it cannot be read.
    virtual std::vector<Colour> ShownPicture(const SDL_Rect& area) const = 0;

    // Whether it writes into the window's own framebuffer (for tests).
    virtual bool WritesWindowSurface() const { return false; }
};

// Each presenter, or null where the window or the machine refuses it. ChoosePresenter is their one caller.
std::unique_ptr<Presenter> MakeRendererPresenter(SDL_Window* window, int width, int height, bool accelerated,
                                                 bool& rasterisesOnTheCpu);
std::unique_ptr<Presenter> MakeWindowSurfacePresenter(SDL_Window* window);
std::unique_ptr<Presenter> MakeWaylandPresenter(SDL_Window* window);

// The presenter for a surface of width by height in the window; null when none can be had.
std::unique_ptr<Presenter> ChoosePresenter(SDL_Window* window, int width, int height, bool stretched);
