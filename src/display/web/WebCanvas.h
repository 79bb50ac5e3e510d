// WebCanvas.h: the page's canvas, which stands for the program's window in the browser.
#pragma once
#include "display/WindowHandle.h"

struct WebCanvas {
    int Width = 0;
    int Height = 0;
};

// The shared code's window handle is the canvas here.
inline WebCanvas* CanvasOf(WindowHandle window) { return reinterpret_cast<WebCanvas*>(window); }
inline WindowHandle HandleOf(WebCanvas* canvas) { return reinterpret_cast<WindowHandle>(canvas); }
