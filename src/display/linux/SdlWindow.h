// SdlWindow.h: the shared code's window handle is an SDL window here.
#pragma once
#include "display/WindowHandle.h"

struct SDL_Window;

inline SDL_Window* SdlWindowOf(WindowHandle window) { return reinterpret_cast<SDL_Window*>(window); }
inline WindowHandle HandleOf(SDL_Window* window) { return reinterpret_cast<WindowHandle>(window); }
