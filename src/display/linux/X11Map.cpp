// X11Map.cpp: the window's map on X11, asked for again where the manager that took the request has gone.
#include "display/linux/X11Map.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// How often the server is asked whether the window is mapped, and whether a manager still redirects maps:
// a manager that dies says nothing to the other clients.
constexpr auto LookInterval = std::chrono::milliseconds(50);

Bool IsMapNotifyOf(Display*, XEvent* event, XPointer window)
{
    return event->type == MapNotify && event->xmap.window == *reinterpret_cast<Window*>(window);
}

bool ManagerRedirects(Display* display, Window root)
{
    XWindowAttributes attributes {};
    return XGetWindowAttributes(display, root, &attributes) != 0
        && (attributes.all_event_masks & SubstructureRedirectMask) != 0;
}

enum class Look { Mapped, Redirected, Unmapped, Gone };

Look LookAtTheMap(Display* display, Window window)
{
    XWindowAttributes attributes {};
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return Look::Gone;
    if (attributes.map_state != IsUnmapped)
        return Look::Mapped;
    return ManagerRedirects(display, attributes.root) ? Look::Redirected : Look::Unmapped;
}

} // namespace

bool MapXWindowWithin(_XDisplay* display, unsigned long window, int milliseconds, bool askNow)
{
    Window mapped = window;
    if (askNow) {
        XMapRaised(display, mapped);
        XFlush(display);
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    auto nextLook = askNow ? Clock::now() + LookInterval : Clock::now();
    for (;;) {
        XEvent event;
        // Takes what has arrived on the connection too; other events stay queued for SDL.
        if (XCheckIfEvent(display, &event, IsMapNotifyOf, reinterpret_cast<XPointer>(&mapped)))
            return true;
        auto now = Clock::now();
        if (now >= nextLook) {
            switch (LookAtTheMap(display, mapped)) {
            case Look::Mapped:
                return true;
            case Look::Gone: // destroyed by another client: its close request follows
                return false;
            case Look::Unmapped: // whoever took the request has gone without mapping the window
                XMapRaised(display, mapped);
                XFlush(display);
                break;
            case Look::Redirected:
                break;
            }
            now = Clock::now();
            nextLook = now + LookInterval;
        }
        if (now >= deadline)
            return false;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::min(deadline, nextLook) - now);
        pollfd connection { ConnectionNumber(display), POLLIN, 0 };
        if (poll(&connection, 1, static_cast<int>(wait.count()) + 1) < 0 && errno != EINTR)
            return false;
    }
}

bool XWindowManagerIsThere(_XDisplay* display, unsigned long window)
{
    XWindowAttributes attributes {};
    return XGetWindowAttributes(display, window, &attributes) != 0 && ManagerRedirects(display, attributes.root);
}
