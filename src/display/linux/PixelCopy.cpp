// PixelCopy.cpp: the back buffer's pixels into the window's formats, and the changes into a framebuffer.
#include "display/linux/PixelCopy.h"

#include <SDL.h>

#include <algorithm>

#include "display/ChangedTiles.h"
#include "display/ScreenSurface.h"

namespace {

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

} // namespace

TargetFormat TargetFormatOf(std::uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case SDL_PIXELFORMAT_XBGR8888: // Colour itself
    case SDL_PIXELFORMAT_ABGR8888:
        return { pixelFormat, PixelConversion::None };
    case SDL_PIXELFORMAT_XRGB8888:
    case SDL_PIXELFORMAT_ARGB8888:
        return { pixelFormat, PixelConversion::SwapRedAndBlue };
    default:
        return { pixelFormat, PixelConversion::BySdl };
    }
}

bool CopyRectangle(const ScreenSurface& surface, int left, int top, int right, int bottom, void* target,
                   int targetPitch, int originX, int originY, TargetFormat format)
{
    auto* const base = static_cast<std::uint8_t*>(target);
    const auto at = [&](int x, int y) {
        return base + static_cast<std::ptrdiff_t>(y - originY) * targetPitch
            + static_cast<std::ptrdiff_t>(x - originX) * SDL_BYTESPERPIXEL(format.PixelFormat);
    };
    const Colour* const source
        = surface.BackBuffer.data() + static_cast<std::ptrdiff_t>(top) * surface.Width + left;
    const int sourcePitch = surface.Width * static_cast<int>(sizeof(Colour));
    if (format.Conversion == PixelConversion::BySdl)
        return SDL_ConvertPixels(right - left, bottom - top, SDL_PIXELFORMAT_XBGR8888, source, sourcePitch,
                                 format.PixelFormat, at(left, top), targetPitch)
            == 0;
    for (int y = top; y < bottom; ++y)
        ConvertPixels(source + static_cast<std::ptrdiff_t>(y - top) * surface.Width,
                      reinterpret_cast<std::uint32_t*>(at(left, y)), right - left, format.Conversion);
    return true;
}

// Copies the listed rows of the back buffer into the framebuffer. The framebuffer has mostly left the
// caches since the last frame: the rows some way ahead are asked for early, so that their misses overlap.
bool FramebufferWriter::CopyRows(const ScreenSurface& surface, SDL_Surface* framebuffer) const
{
    constexpr std::size_t ahead = 8;
    const auto target = [&](const SDL_Rect& row) {
        return static_cast<std::uint8_t*>(framebuffer->pixels)
            + static_cast<std::ptrdiff_t>(row.y + surface.Y) * framebuffer->pitch
            + static_cast<std::ptrdiff_t>(row.x + surface.X) * framebuffer->format->BytesPerPixel;
    };
    const std::vector<SDL_Rect>& rows = changedRows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i + ahead < rows.size())
            __builtin_prefetch(target(rows[i + ahead]), 1);
        const SDL_Rect& row = rows[i];
        if (Format.Conversion == PixelConversion::BySdl) {
            if (!CopyRectangle(surface, row.x, row.y, row.x + row.w, row.y + 1, framebuffer->pixels,
                               framebuffer->pitch, -surface.X, -surface.Y, Format))
                return false;
            continue;
        }
        // The common case, a few pixels at a time: no call per row.
        ConvertPixels(surface.BackBuffer.data() + static_cast<std::ptrdiff_t>(row.y) * surface.Width + row.x,
                      reinterpret_cast<std::uint32_t*>(target(row)), row.w, Format.Conversion);
    }
    return true;
}

bool FramebufferWriter::DrawChanges(const ScreenSurface& surface, const std::uint8_t* changedTiles,
                                    bool whole, SDL_Surface* framebuffer)
{
    if (SDL_MUSTLOCK(framebuffer) && SDL_LockSurface(framebuffer) != 0)
        return false;
    // The part of the back buffer that lands inside the window.
    const int visibleRight = std::min(surface.Width, framebuffer->w - surface.X);
    const int visibleBottom = std::min(surface.Height, framebuffer->h - surface.Y);
    const int visibleLeft = std::max(0, -surface.X);
    const int visibleTop = std::max(0, -surface.Y);
    rectangles.clear();
    bool copied = true;
    if (whole) {
        const Uint32 background = SDL_MapRGB(framebuffer->format, WindowBackgroundLevel,
                                             WindowBackgroundLevel, WindowBackgroundLevel);
        SDL_FillRect(framebuffer, nullptr, background);
        if (visibleLeft < visibleRight && visibleTop < visibleBottom)
            copied = CopyRectangle(surface, visibleLeft, visibleTop, visibleRight, visibleBottom,
                                   framebuffer->pixels, framebuffer->pitch, -surface.X, -surface.Y, Format);
        rectangles.push_back({ 0, 0, framebuffer->w, framebuffer->h });
    } else {
        // Each run of changed tiles in a row of tiles travels as one rectangle, the rows of tiles whole, and
        // grows downwards over the same run in the rows below: the display handles one request per rectangle.
        constexpr int tile = ScreenSurface::ChangeTileSize;
        growing.assign(static_cast<std::size_t>(surface.ChangeTilesAcross), -1);
        changedRows.clear();
        ForEachChangedRun(
            changedTiles, surface.ChangeTilesAcross, surface.ChangeTilesDown, [&](const ChangedRun& run) {
                const int left = std::max(visibleLeft, run.FirstColumn * tile);
                const int right = std::min(visibleRight, run.EndColumn * tile);
                const int top = std::max(visibleTop, run.TileRow * tile);
                const int bottom = std::min(visibleBottom, (run.TileRow + 1) * tile);
                if (left >= right || top >= bottom)
                    return;
                // The framebuffer holds what was presented before: only the rows that changed since are
                // copied, and the run travels whole.
                for (int y = top; y < bottom; ++y)
                    if (run.Rows & (1u << (y - run.TileRow * tile)))
                        changedRows.push_back({ left, y, right - left, 1 });
                const SDL_Rect box { left + surface.X, top + surface.Y, right - left, bottom - top };
                int& above = growing[static_cast<std::size_t>(run.FirstColumn)];
                SDL_Rect* const grown = above >= 0 ? &rectangles[static_cast<std::size_t>(above)] : nullptr;
                if (grown != nullptr && grown->x == box.x && grown->w == box.w
                    && grown->y + grown->h == box.y) {
                    grown->h += box.h;
                } else {
                    above = static_cast<int>(rectangles.size());
                    rectangles.push_back(box);
                }
            });
        copied = CopyRows(surface, framebuffer);
    }
    if (SDL_MUSTLOCK(framebuffer))
        SDL_UnlockSurface(framebuffer);
    return copied;
}

std::vector<Colour> PictureInFramebuffer(SDL_Surface* framebuffer, const SDL_Rect& area)
{
    if (framebuffer == nullptr || area.x < 0 || area.y < 0 || area.x + area.w > framebuffer->w
        || area.y + area.h > framebuffer->h)
        return {};
    std::vector<Colour> pixels(static_cast<std::size_t>(area.w) * static_cast<std::size_t>(area.h));
    const int pitch = area.w * static_cast<int>(sizeof(Colour));
    if (SDL_ConvertPixels(area.w, area.h, framebuffer->format->format,
                          static_cast<std::uint8_t*>(framebuffer->pixels) + area.y * framebuffer->pitch
                              + area.x * framebuffer->format->BytesPerPixel,
                          framebuffer->pitch, SDL_PIXELFORMAT_XBGR8888, pixels.data(), pitch)
        != 0)
        return {};
    return pixels;
}
