// DisplayWindow.cpp: the headless layer's window, and the poll that services one queued input at a time.
#include "display/DisplayWindow.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "display/Platform.h"
#include "display/headless/HeadlessWindow.h"

namespace {

// The code a poll reports for the input it serviced: neither 0 nor CloseWindowEvent, below the window's
// events.
constexpr std::int32_t ServicedInputCode = 1;

std::unique_ptr<HeadlessWindow> openWindow; // the one window, while it is open
// Kept apart from the window, so it outlives ReleaseWindows and serves the next window until
// replaced.
std::function<void(WindowHandle)> pollScript;

WindowHandle HandleOf(HeadlessWindow* window) { return reinterpret_cast<WindowHandle>(window); }

} // namespace

HeadlessWindow* HeadlessWindowOf(WindowHandle window)
{
    // The handle is only compared, not dereferenced, so with no window open even a handle left
    // from a destroyed one yields null.
    return window != nullptr && HandleOf(openWindow.get()) == window ? openWindow.get() : nullptr;
}

void QueueHeadlessInput(WindowHandle window, HeadlessInput input)
{
    if (HeadlessWindow* open = HeadlessWindowOf(window))
        open->Input.push_back(input);
}

void SetHeadlessPollScript(std::function<void(WindowHandle)> script) { pollScript = std::move(script); }

bool HeadlessWindowExists(WindowHandle window) { return HeadlessWindowOf(window) != nullptr; }

std::vector<Colour> HeadlessClientPicture(WindowHandle window)
{
    const HeadlessWindow* open = HeadlessWindowOf(window);
    // The caller gets a copy, which later changes to the client area don't alter.
    return open ? open->Client : std::vector<Colour> {};
}

WindowHandle CreateDisplayWindow(DisplayWindow& window, int number, int x, int y, int clientWidth,
                                 int clientHeight, const char* title, std::int32_t style)
{
    // Nothing is on a screen: no place, title or frame to show.
    static_cast<void>(x);
    static_cast<void>(y);
    static_cast<void>(title);
    static_cast<void>(style);
    // Checking openWindow as well as window.Handle refuses a second window even through another
    // DisplayWindow. Sizes must be positive before the casts below, where a negative one would
    // turn huge.
    if (window.Handle || openWindow || number < 0 || clientWidth <= 0 || clientHeight <= 0
        || !IsScreenSystemReady())
        return nullptr;
    openWindow = std::make_unique<HeadlessWindow>();
    openWindow->Width = clientWidth;
    openWindow->Height = clientHeight;
    openWindow->Client.assign(static_cast<std::size_t>(clientWidth) * static_cast<std::size_t>(clientHeight),
                              HeadlessBackground);
    window.Number = number;
    window.Handle = HandleOf(openWindow.get());
    return window.Handle;
}

std::int32_t PollWindowEvent(DisplayWindow& window)
{
    if (std::int32_t pending = 0; TakePendingEvent(window, pending))
        return pending;
    HeadlessWindow* open = HeadlessWindowOf(window.Handle);
    if (open == nullptr)
        return 0;
    if (open->Input.empty() && pollScript)
        pollScript(window.Handle);
    if (open->Input.empty())
        return 0;
    const HeadlessInput input = open->Input.front();
    open->Input.pop_front();
    switch (input) {
    case HeadlessInput::CloseRequest:
        window.PendingEvents.push_back(CloseWindowEvent);
        break;
    case HeadlessInput::Click:
        window.PendingEvents.push_back(WindowClickedEvent);
        break;
    case HeadlessInput::Repaint: // erased, as an uncovered window is, and painted by its surface
        std::fill(open->Client.begin(), open->Client.end(), HeadlessBackground);
        if (open->Repaint)
            open->Repaint();
        window.PendingEvents.push_back(WindowRepaintedEvent);
        break;
    }
    return ServicedInputCode;
}

void ReleaseWindows(DisplayWindow& window)
{
    // Only the record that holds the open window's handle destroys it; the fields below are reset
    // either way.
    if (window.Handle && HeadlessWindowOf(window.Handle))
        openWindow.reset();
    // Otherwise a close request still waiting here would be reported to the next window opened
    // through this record.
    window.PendingEvents.clear();
    // CreateDisplayWindow refuses a record whose handle is set, so this lets it be used again.
    window.Handle = nullptr;
    window.Number = -1;
}
