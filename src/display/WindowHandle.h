// WindowHandle.h: the platform's own handle of a top-level window.
#pragma once

#if defined(_WIN32)
struct HWND__;
using WindowHandle = HWND__*; // HWND
#elif defined(__EMSCRIPTEN__)
struct WebCanvas;
using WindowHandle = WebCanvas*; // the page's canvas
#else
struct SDL_Window;
using WindowHandle = SDL_Window*;
#endif
