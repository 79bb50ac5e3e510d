// HeadlessWindow.h: the headless layer's window: a client area in memory and the input queued for it.
#pragma once
#include <deque>
#include <vector>

#include "display/Colour.h"
#include "display/ScreenSurface.h"
#include "display/WindowHandle.h"
#include "display/headless/Headless.h"

struct HeadlessWindow {
    int Width = 0;
    int Height = 0;
    std::vector<Colour> Client; // Width * Height pixels, row by row
    std::deque<HeadlessInput> Input;
    ScreenSurface* Shown = nullptr; // the surface open in it, which a repaint presents again
};

// The shared code's window handle is a HeadlessWindow here; null for a window that is gone.
HeadlessWindow* HeadlessWindowOf(WindowHandle window);

// Erases the client area and has the surface open in it, if any, present its whole back buffer again.
void RepaintHeadlessWindow(HeadlessWindow& window);

// The colour of a client area where no surface is shown.
inline constexpr Colour HeadlessBackground = MakeColour(0xF0, 0xF0, 0xF0);
