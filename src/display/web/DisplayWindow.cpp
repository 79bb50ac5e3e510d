// DisplayWindow.cpp: the program's window in the browser: the page's canvas, handed over to the worker
// that runs the program, with the Close button beside it as its close box. The page passes on what the
// user does and the worker queues it (worker.js); the poll takes it from there one event at a time.
#include "display/DisplayWindow.h"

#include <emscripten/emscripten.h>

#include "display/Platform.h"
#include "display/web/WebCanvas.h"

namespace {

// What the page passes on, as index.html and worker.js number it.
enum PageEvent { NoPageEvent = 0, CloseClicked = 1, CanvasClicked = 2, PageShown = 3, PageHidden = 4 };

WebCanvas canvas;

} // namespace

// clang-format off
EM_JS(int, LangtonOpenCanvas, (const char* title, int width, int height), {
    const canvas = Module["langtonCanvas"];
    if (!canvas)
        return 0;
    Module["langtonTell"]({ title: UTF8ToString(title) });
    canvas.width = width;
    canvas.height = height;
    return 1;
});

EM_JS(int, LangtonTakePageEvent, (), {
    const events = Module["langtonEvents"];
    return events && events.length ? events.shift() : 0;
});

EM_JS(void, LangtonDropPageEvents, (), {
    const events = Module["langtonEvents"];
    if (events)
        events.length = 0;
});
// clang-format on

WindowHandle CreateDisplayWindow(DisplayWindow& window, int number, int x, int y, int clientWidth,
                                 int clientHeight, const char* title, std::int32_t style)
{
    // The page places the canvas at its upper left, and the button is its only decoration.
    static_cast<void>(x);
    static_cast<void>(y);
    static_cast<void>(style);
    if (window.Handle || number < 0 || clientWidth <= 0 || clientHeight <= 0 || !IsScreenSystemReady())
        return nullptr;
    if (LangtonOpenCanvas(title, clientWidth, clientHeight) == 0)
        return nullptr;
    canvas = WebCanvas { clientWidth, clientHeight };
    window.Number = number;
    window.Handle = HandleOf(&canvas);
    return window.Handle;
}

std::int32_t PollWindowEvent(DisplayWindow& window)
{
    if (std::int32_t pending = 0; TakePendingEvent(window, pending))
        return pending;
    if (!window.Handle)
        return 0;
    switch (LangtonTakePageEvent()) {
    case CloseClicked:
        return CloseWindowEvent;
    case CanvasClicked:
        return WindowClickedEvent;
    case PageShown:
        return WindowActivatedEvent;
    case PageHidden:
        return WindowDeactivatedEvent;
    default:
        return 0;
    }
}

void ReleaseWindows(DisplayWindow& window)
{
    // The canvas keeps the last picture: the page stays, only the program ends.
    if (window.Handle)
        LangtonDropPageEvents();
    window.PendingEvents.clear();
    window.Handle = nullptr;
    window.Number = -1;
}
