// Headless.h: the headless layer's own seams. It has no window system: the window is a picture in memory,
// the surface presents into it, and the user's actions are queued by whoever runs it (a test, a benchmark).
#pragma once
#include <functional>
#include <vector>

#include "display/Colour.h"
#include "display/WindowHandle.h"

// What a user or the system does to the window, as its system would deliver it. A repaint is the system's
// (the window uncovered): the client area is erased, and a surface open in it shows its last frame again.
enum class HeadlessInput { CloseRequest, Click, Repaint };

// Queued for the window; each is serviced by one poll. Does nothing for a window that is gone.
void QueueHeadlessInput(WindowHandle window, HeadlessInput input);

// Called by each poll that finds nothing queued, before it returns 0: a script may queue input there (say,
// a close request after some frames). An empty function removes it.
void SetHeadlessPollScript(std::function<void(WindowHandle window)> script);

// Whether the window is there, and what its client area shows, row by row (empty without it).
bool HeadlessWindowExists(WindowHandle window);
std::vector<Colour> HeadlessClientPicture(WindowHandle window);

// While set, InitScreenSystem fails, or OpenScreenInWindow does: the driver's failures, without a display.
void RefuseHeadlessScreenSystem(bool refuse);
void RefuseHeadlessSurfaces(bool refuse);
