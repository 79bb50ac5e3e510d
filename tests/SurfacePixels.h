// SurfacePixels.h: what a surface's back buffer holds, read pixel by pixel.
#pragma once
#include <cstddef>

#include "display/ScreenSurface.h"

inline Colour PixelAt(const ScreenSurface& surface, int x, int y)
{
    return surface.BackBuffer[static_cast<std::size_t>(y) * static_cast<std::size_t>(surface.Width)
                              + static_cast<std::size_t>(x)];
}

inline bool AllBlack(const ScreenSurface& surface)
{
    for (Colour pixel : surface.BackBuffer) {
        if (pixel != 0)
            return false;
    }
    return true;
}
