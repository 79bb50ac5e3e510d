// Platform.h: what a platform layer defines, and all of it. Each layer is one folder under src/display/;
// everything else of the program is shared and reaches the platform through these operations alone (and
// the rule file through its system's file source, files/FileSource.h).
#pragma once
#include <cstdint>

#include "display/WindowHandle.h"

struct DisplayWindow;
struct ScreenSurface;

// The process's start-up, before anything else runs: whatever makes the operations below usable and keeps
// the program silent where the system would speak for it (standard descriptors left closed, libraries'
// messages, quit signals, which become close requests once the loop polls). Nothing visible happens and
// nothing can fail.
void StartPlatform();

// The screen system.
// Non-zero once a display that shows the window is there; later calls return non-zero and do nothing.
int InitScreenSystem();
// Whether InitScreenSystem succeeded and ReleaseScreenSystem has not followed.
bool IsScreenSystemReady();
// The last step of shut-down: gives the screen system back; InitScreenSystem may follow.
void ReleaseScreenSystem();

// The window.
// Creates, shows and activates the window; returns its handle, or null when refused (also before
// InitScreenSystem, for a negative number, and while the window is open).
WindowHandle CreateDisplayWindow(DisplayWindow& window, int number, int x, int y, int clientWidth,
                                 int clientHeight, const char* title, std::int32_t style);
// Never waits, but for a user's interaction the system runs inside it: reports one pending event
// (CloseWindowEvent for a close request), or services one system event and returns a code that is
// neither 0 nor CloseWindowEvent, or returns 0.
std::int32_t PollWindowEvent(DisplayWindow& window);
// Destroys the window and drops the events still waiting for it; does nothing without one.
void ReleaseWindows(DisplayWindow& window);

// The screen surface in the window.
// Opens the surface in the window, its back buffer black; 0 on failure (no screen system, a null or
// foreign window, an empty size), leaving no surface. With autoStretch the rectangle is the window's
// client area less x, y and the right and bottom offsets.
int OpenScreenInWindow(ScreenSurface& surface, WindowHandle window, int x, int y, int width, int height,
                       int autoStretch, int rightOffset, int bottomOffset);
// Shows what changed of the back buffer in the window, at most once per refresh, and forgets the
// changes. Does nothing for a surface not open, not active or off screen; a failure to present leaves
// the surface inactive. Returns 0 only where a lost device could not be brought back.
int PresentFrame(ScreenSurface& surface);
