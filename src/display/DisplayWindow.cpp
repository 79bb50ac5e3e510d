// DisplayWindow.cpp: what every platform's window does alike.
#include "display/DisplayWindow.h"

WindowHandle DisplayWindowHandle(const DisplayWindow& window, int number)
{
    return number == window.Number ? window.Handle : nullptr;
}

bool TakePendingEvent(DisplayWindow& window, std::int32_t& event)
{
    // When the queue is empty, event keeps its old value, so a caller may read it only after a
    // true result.
    if (window.PendingEvents.empty())
        return false;
    event = window.PendingEvents.front();
    window.PendingEvents.pop_front();
    return true;
}
