// X11Map.h: the window's map on X11, waited for within a limit.
#pragma once

// SDL 2.26 maps a window it shows and then waits for the server's MapNotify without a limit. A window
// manager that takes the map request (SubstructureRedirect) and goes away before it maps the window
// leaves that wait without an end, and nothing on the screen. So the window is made hidden and mapped
// here: this asks for the map, and waits on the connection for up to the given milliseconds (0: only a
// look) until the window is mapped. Where nobody redirects maps any more, the request is made again, and
// the server itself maps the window. True once the window is mapped.
struct _XDisplay;
bool MapXWindowWithin(_XDisplay* display, unsigned long window, int milliseconds, bool askNow);

// Whether a window manager redirects maps on the window's screen; where none does, nobody else gives the
// window the focus.
bool XWindowManagerIsThere(_XDisplay* display, unsigned long window);
