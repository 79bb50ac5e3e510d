// ScreenDevice.h: what presents the back buffer on Win32: a GDI memory context holding a 32-bit
// top-down DIB section of the surface's size, copied onto the window with BitBlt.
#pragma once
#include <cstdint>
#include <windows.h>

struct ScreenDevice {
    HDC MemoryContext = nullptr;
    HBITMAP Frame = nullptr;        // the DIB section, selected into MemoryContext
    HGDIOBJ FormerBitmap = nullptr; // what MemoryContext held before, given back at the end
    std::uint32_t* FramePixels
        = nullptr;                     // the DIB section's pixels: blue in the low byte, red in bits 16 to 23
    WNDPROC WindowProcedure = nullptr; // the window's own handler, which every message still reaches
};
