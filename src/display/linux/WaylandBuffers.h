// WaylandBuffers.h: the window's framebuffer on Wayland, which SDL 2.26 has only through GL: two buffers of
// shared memory on SDL's own wl_surface, paced by the compositor's frame callbacks.
#pragma once
#include <SDL_rect.h>

#include <cstdint>
#include <vector>

struct SDL_Surface;
struct SDL_Window;
struct WaylandBuffers;

// One of the buffers, as a surface in SDL_PIXELFORMAT_XRGB8888 to draw into. Whole: it must be drawn
// whole; else ChangedTiles holds the rows of each tile (as in the back buffer's notes) that changed
// since it was last drawn.
struct WaylandBuffer {
    SDL_Surface* Pixels = nullptr;
    bool Whole = true;
    std::vector<std::uint8_t> ChangedTiles;
};

// Null where the window is not on Wayland or its compositor shares no memory.
WaylandBuffers* OpenWaylandBuffers(SDL_Window* window);
void CloseWaylandBuffers(WaylandBuffers* buffers);

enum class WaylandWait { Ready, TimedOut, Lost };

// Adds changes of the back buffer (tiles as in ScreenSurface::ChangedTiles, or everything) to what each
// buffer lacks. Buffers follow the window's size in pixels; a new size makes them anew and whole.
bool NoteWaylandChanges(WaylandBuffers& buffers, const std::vector<std::uint8_t>& changedTiles, bool everything,
                        int tilesAcross, int tilesDown);

// Waits, at most timeoutNanoseconds, until the compositor asks for the next frame and holds a buffer no
// longer; the buffer to draw is then handed out. A hidden window is never asked: the wait ends all the same,
// so that the caller goes on servicing its events.
WaylandWait WaitForWaylandBuffer(WaylandBuffers& buffers, std::uint64_t timeoutNanoseconds, WaylandBuffer*& free);

// Shows the buffer handed out, with the rectangles drawn in it as its damage; it has no changes left.
bool CommitWaylandBuffer(WaylandBuffers& buffers, WaylandBuffer& drawn, const std::vector<SDL_Rect>& damage);

// The buffer shown last, or null before the first.
const WaylandBuffer* ShownWaylandBuffer(const WaylandBuffers& buffers);
