// HeadlessWindow.h: the headless layer's window: a client area in memory and the input queued for it.
#pragma once
#include <deque>
#include <functional>
#include <vector>

#include "display/Colour.h"
#include "display/WindowHandle.h"
#include "display/headless/Headless.h"

struct HeadlessWindow {
    int Width = 0;
    int Height = 0;
    std::vector<Colour> Client; // Width * Height pixels, row by row
    std::deque<HeadlessInput> Input;
    // Set by the surface open in it, as a system's repaint hook is: shows the last frame again, whole.
    std::function<void()> Repaint;
    const void* RepaintOwner = nullptr; // the surface that set it
};

// The shared code's window handle is a HeadlessWindow here; null for a window that is gone.
HeadlessWindow* HeadlessWindowOf(WindowHandle window);

// The colour of a client area where no surface is shown.
inline constexpr Colour HeadlessBackground = MakeColour(0xF0, 0xF0, 0xF0);
