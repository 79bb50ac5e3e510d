// ScreenDevice.h: what presents the back buffer on SDL: the window's own framebuffer, written directly
// where the window has one (ours on Wayland) and no GPU is there to help, or else a renderer and its frame
// texture.
#pragma once
#include <SDL_rect.h>

#include <cstdint>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;
struct WaylandBuffers;

// How a back-buffer pixel (red in the low byte) becomes one of the window's or the texture's.
enum class PixelConversion { None, SwapRedAndBlue, BySdl };

struct ScreenDevice {
    bool UsesWindowSurface = false;
    WaylandBuffers* Wayland = nullptr; // our own framebuffer on Wayland, where SDL has one only through GL
    SDL_Renderer* Renderer = nullptr; // null on the window-surface and Wayland paths
    SDL_Texture* Texture = nullptr;
    std::uint32_t PixelFormat = 0; // of the window surface or of the texture
    PixelConversion Conversion = PixelConversion::None;
    bool Lost = false;  // the renderer reported its targets or device reset; re-create before presenting
    bool Stale = true;  // the window needs the whole back buffer, not just what changed
    // What a present sends to the window's framebuffer, kept from frame to frame for their memory.
    std::vector<SDL_Rect> Rectangles;
    std::vector<int> GrowingRectangle;
    std::vector<SDL_Rect> ChangedRows; // pixel rows to copy into the framebuffer, one pixel high
};
