// DisplayWindow.cpp: the program's window over SDL, and the poll that services one event at a time.
#include "display/DisplayWindow.h"
#include "display/Platform.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>

#include "display/linux/HardwareGraphics.h"
#include "display/linux/OutsideRequests.h"
#include "display/linux/SdlWindow.h"
#include "display/linux/WaylandWindow.h"
#include "display/linux/X11Map.h"

namespace {

// The style bits that matter here, with their Win32 values.
constexpr std::int32_t CaptionStyle = 0x00C00000;
constexpr std::int32_t SizingBorderStyle = 0x00040000;

Uint32 WindowFlagsFor(std::int32_t style)
{
    Uint32 flags = SDL_WINDOW_SHOWN;
    if ((style & CaptionStyle) != CaptionStyle)
        flags |= SDL_WINDOW_BORDERLESS;
    // A window SDL may not resize gets minimum size = maximum size, so the frame cannot resize it either.
    if ((style & SizingBorderStyle) != 0)
        flags |= SDL_WINDOW_RESIZABLE;
    return flags;
}

// SDL places the client area; the caller names the outer corner. The frame's size is known only
// where a window manager has framed the window, and elsewhere there is no frame to allow for.
void PlaceOuterCorner(SDL_Window* handle, int x, int y)
{
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(handle, &top, &left, &bottom, &right) == 0 && (top != 0 || left != 0))
        SDL_SetWindowPosition(handle, x + left, y + top);
}

// Shown on the screen where SDL has not shown it (on X11 it is mapped already, and SDL only marks it shown,
// or gives it the focus where no manager does), placed and raised.
void PresentOnScreen(SDL_Window* handle, int x, int y)
{
    SDL_ShowWindow(handle);
    PlaceOuterCorner(handle, x, y);
    SDL_RaiseWindow(handle);
}

// SDL gives the focus itself only as it shows the window, and only where no manager was there when its
// video started; the manager may have gone since.
void PresentMappedXWindow(SDL_Window* handle, Display* connection, Window window, int x, int y)
{
    PresentOnScreen(handle, x, y);
    if (!XWindowManagerIsThere(connection, window))
        SDL_SetWindowInputFocus(handle);
}

// How long the window's creation waits for an X window manager to map it. A manager that holds the
// request longer (a busy or stopped one) maps it while the loop runs, or leaves it to the server if it goes.
constexpr int CreationMapMilliseconds = 1000;
constexpr auto AwaitedMapLookInterval = std::chrono::milliseconds(100);

// The X window not yet mapped when its creation ended, looked at from the loop until it is.
struct AwaitedMap {
    SDL_Window* Handle = nullptr;
    Display* Connection = nullptr;
    Window XWindow = 0;
    int X = 0, Y = 0;
    std::chrono::steady_clock::time_point NextLook {};
} awaitedMap;

void LookForAwaitedMap()
{
    if (awaitedMap.Handle == nullptr || std::chrono::steady_clock::now() < awaitedMap.NextLook)
        return;
    awaitedMap.NextLook = std::chrono::steady_clock::now() + AwaitedMapLookInterval;
    if (!MapXWindowWithin(awaitedMap.Connection, awaitedMap.XWindow, 0, false))
        return;
    const AwaitedMap mapped = awaitedMap;
    awaitedMap = AwaitedMap {};
    PresentMappedXWindow(mapped.Handle, mapped.Connection, mapped.XWindow, mapped.X, mapped.Y);
}

// The window an SDL event concerns, or 0 for events of the whole program.
Uint32 EventWindowId(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_WINDOWEVENT:
        return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return event.key.windowID;
    case SDL_TEXTEDITING:
        return event.edit.windowID;
    case SDL_TEXTINPUT:
        return event.text.windowID;
    case SDL_MOUSEMOTION:
        return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return event.button.windowID;
    case SDL_MOUSEWHEEL:
        return event.wheel.windowID;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
        return event.drop.windowID;
    default:
        return 0;
    }
}

// The window's event for an SDL window event, or 0 for kinds the window does not raise.
std::int32_t RaisedByWindowEvent(Uint8 kind)
{
    switch (kind) {
    case SDL_WINDOWEVENT_CLOSE:
        return CloseWindowEvent;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        return WindowActivatedEvent;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        return WindowDeactivatedEvent;
    case SDL_WINDOWEVENT_EXPOSED:
        return WindowRepaintedEvent;
    case SDL_WINDOWEVENT_MOVED:
        return WindowMovedEvent;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        return WindowResizedEvent;
    default:
        return 0;
    }
}

// The window's handler. A close request, whether from the window's frame or another program, only
// queues CloseWindowEvent: the window stays and goes on showing frames until it is released.
void HandleSystemEvent(DisplayWindow& window, const SDL_Event& event)
{
    if (event.type == SDL_QUIT) {
        window.PendingEvents.push_back(CloseWindowEvent);
        return;
    }
    if (!window.Handle || EventWindowId(event) != SDL_GetWindowID(SdlWindowOf(window.Handle)))
        return;
    std::int32_t raised = 0;
    if (event.type == SDL_WINDOWEVENT)
        raised = RaisedByWindowEvent(event.window.event);
    else if (event.type == SDL_MOUSEBUTTONDOWN)
        raised = WindowClickedEvent;
    if (raised != 0)
        window.PendingEvents.push_back(raised);
}

// The code reported for a serviced system event: its SDL type.
constexpr std::int32_t SystemEventCode(Uint32 type) { return ServicedCode(type, SDL_LASTEVENT); }

int SDLCALL KeepEventsOfOtherWindows(void* userData, SDL_Event* event)
{
    return EventWindowId(*event) != *static_cast<const Uint32*>(userData);
}

} // namespace

WindowHandle CreateDisplayWindow(DisplayWindow& window, int number, int x, int y, int clientWidth,
                                 int clientHeight, const char* title, std::int32_t style)
{
    if (window.Handle || number < 0 || SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return nullptr;
    Uint32 flags = WindowFlagsFor(style);
    // The X11 window is mapped here, not by SDL (see X11Map.h).
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool onX11 = driver != nullptr && SDL_strcasecmp(driver, "x11") == 0;
    if (onX11)
        flags = (flags & ~static_cast<Uint32>(SDL_WINDOW_SHOWN)) | SDL_WINDOW_HIDDEN;
    // A window made for GL from the start spares SDL from destroying and re-making the native
    // window when the accelerated renderer attaches; drivers without GL get a plain window, and so does
    // a machine where only the software renderer will do (making it for GL would load the GL driver).
    // There, on Wayland, frames go through our own buffers, and even a plain window would load GL.
    SDL_Window* handle = AcceleratedRendererMayHelp()
        ? SDL_CreateWindow(title, x, y, clientWidth, clientHeight, flags | SDL_WINDOW_OPENGL)
        : CreateWaylandWindowWithoutGl(title, x, y, clientWidth, clientHeight, flags);
    if (!handle)
        handle = SDL_CreateWindow(title, x, y, clientWidth, clientHeight, flags);
    if (!handle)
        return nullptr;
    SDL_SysWMinfo native;
    SDL_VERSION(&native.version);
    const bool described = SDL_GetWindowWMInfo(handle, &native) == SDL_TRUE;
    const bool x11Window = described && native.subsystem == SDL_SYSWM_X11;
    if (x11Window)
        WatchXWindow(native.info.x11.window);
    // SDL 2.26 tells a Wayland compositor nothing of a window it may not resize; a tiling one would
    // stretch it, and others offer to resize it.
    if (described && native.subsystem == SDL_SYSWM_WAYLAND && (flags & SDL_WINDOW_RESIZABLE) == 0) {
        SDL_SetWindowMinimumSize(handle, clientWidth, clientHeight);
        SDL_SetWindowMaximumSize(handle, clientWidth, clientHeight);
    }
    if (!x11Window)
        PresentOnScreen(handle, x, y);
    else if (MapXWindowWithin(native.info.x11.display, native.info.x11.window, CreationMapMilliseconds, true))
        PresentMappedXWindow(handle, native.info.x11.display, native.info.x11.window, x, y);
    else
        awaitedMap = AwaitedMap { handle, native.info.x11.display, native.info.x11.window, x, y, {} };
    // The window takes no keyboard input of its own.
    SDL_StopTextInput();
    window.Number = number;
    window.Handle = HandleOf(handle);
    return window.Handle;
}

std::int32_t PollWindowEvent(DisplayWindow& window)
{
    SetSignalsQueueCloseRequests(true);
    if (std::int32_t pending = 0; TakePendingEvent(window, pending))
        return pending;
    // SDL_PollEvent pumps the system's messages into SDL's queue (running the event watches, and
    // with them re-presentation of the surface) and then hands over exactly one event.
    SDL_Event event;
    // A quit signal, or the window destroyed by another client, is serviced like SDL's own quit event.
    if (TakeOutsideCloseRequest()) {
        window.PendingEvents.push_back(CloseWindowEvent);
        return SystemEventCode(SDL_QUIT);
    }
    LookForAwaitedMap();
    if (SDL_PollEvent(&event) == 0)
        return 0;
    HandleSystemEvent(window, event);
    return SystemEventCode(event.type);
}

void ReleaseWindows(DisplayWindow& window)
{
    SetSignalsQueueCloseRequests(false);
    window.PendingEvents.clear();
    if (window.Handle) {
        Uint32 windowId = SDL_GetWindowID(SdlWindowOf(window.Handle));
        SDL_DestroyWindow(SdlWindowOf(window.Handle));
        SDL_FilterEvents(KeepEventsOfOtherWindows, &windowId);
    }
    WatchXWindow(0);
    awaitedMap = AwaitedMap {};
    window.Handle = nullptr;
    window.Number = -1;
}
