// PixelCopy.h: the back buffer's pixels written into a framebuffer or texture of the window's format, and
// what changed of them into a framebuffer that holds the frame before.
#pragma once
#include <SDL_rect.h>

#include <cstdint>
#include <vector>

#include "display/Colour.h"

struct ScreenSurface;
struct SDL_Surface;

// How a back-buffer pixel (red in the low byte) becomes one of the window's or the texture's.
enum class PixelConversion { None, SwapRedAndBlue, BySdl };

struct TargetFormat {
    std::uint32_t PixelFormat = 0; // an SDL pixel format
    PixelConversion Conversion = PixelConversion::None;
};
TargetFormat TargetFormatOf(std::uint32_t pixelFormat);

// Copies the rectangle [left, right) by [top, bottom) of the back buffer to target, whose pixel (0, 0)
// takes the back buffer's (originX, originY).
bool CopyRectangle(const ScreenSurface& surface, int left, int top, int right, int bottom, void* target,
                   int targetPitch, int originX, int originY, TargetFormat format);

// What the window shows around the surface's rectangle, should the window ever be larger.
inline constexpr std::uint8_t WindowBackgroundLevel = 0xF0;

// Writes the back buffer into a framebuffer (the window's own, or a Wayland buffer) and lists the
// rectangles the display is to take. Keeps its lists from frame to frame for their memory.
class FramebufferWriter {
public:
    explicit FramebufferWriter(TargetFormat format)
        : Format(format)
    {
    }

    // What changed (as changedTiles say, tiles as in the back buffer's notes), or everything when whole,
    // into a framebuffer that holds what was presented before.
    bool DrawChanges(const ScreenSurface& surface, const std::uint8_t* changedTiles, bool whole,
                     SDL_Surface* framebuffer);
    // The rectangles the last DrawChanges wrote, in the framebuffer's pixels.
    const std::vector<SDL_Rect>& Rectangles() const { return rectangles; }

    const TargetFormat Format;

private:
    bool CopyRows(const ScreenSurface& surface, SDL_Surface* framebuffer) const;

    std::vector<SDL_Rect> rectangles;
    std::vector<int> growing;          // by a run's first column: the rectangle above it, or -1
    std::vector<SDL_Rect> changedRows; // pixel rows to copy into the framebuffer, one pixel high
};

// What a framebuffer shows in the area, as Colour values; empty when it cannot be read.
std::vector<Colour> PictureInFramebuffer(SDL_Surface* framebuffer, const SDL_Rect& area);
