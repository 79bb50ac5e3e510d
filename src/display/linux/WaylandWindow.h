// WaylandWindow.h: a window natively on Wayland that loads no GL, for frames shown through our own buffers.
#pragma once
#include <SDL_stdinc.h>

struct SDL_Window;

// SDL 2.26 makes every Wayland window for GL (libGL, libEGL and Mesa's driver, with LLVM where it rasterises
// on the CPU) unless it is made for Vulkan. This makes it for Vulkan, with a stand-in for the Vulkan loader
// that only answers SDL's one question; no Vulkan is loaded either. Null off Wayland, or where SDL will not
// take the stand-in: the caller then makes an ordinary window. A renderer can still be made on it later
// (SDL then makes the native window anew, for GL).
SDL_Window* CreateWaylandWindowWithoutGl(const char* title, int x, int y, int width, int height,
                                         Uint32 flags);
