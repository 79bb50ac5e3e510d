// OutsideRequests.h: close requests that reach the program outside SDL's event queue: a quit signal,
// or the window's loss to another client of the X server.
#pragma once

// Installs the quit-signal handlers (QuitSignals.h: an ignored signal stays ignored, a blocked one is let
// through).
void InstallQuitSignalHandlers();

// While set (from the first poll to the window's release) a quit signal queues a close request;
// otherwise, and for a second signal before the first was taken, it ends the process at once with 0.
// A queued request that the loop has not taken within half a second, or whose close has not released
// the display within 0.9 s of the signal, ends the process with 0 too: the display hangs.
void SetSignalsQueueCloseRequests(bool queue);

// The display is released: whatever is left of a signalled close no longer waits on it.
void EndCloseGrace();

// Before SDL's X11 driver starts: X protocol errors stay silent, and those that say the window is gone
// (another client destroyed it) become a close request; a lost connection to the X server, from the
// driver's first request on, ends the process at once, silently, with exit code 0.
void GuardXlibBeforeVideoStarts();

// The X window the guard watches for; 0 for none.
void WatchXWindow(unsigned long window);

// True once for each outside close request that arrived since the last call.
bool TakeOutsideCloseRequest();
