// DisplayWindow.h: the program's one window and its event poll.
#pragma once
#include <cstdint>
#include <deque>

#include "display/WindowHandle.h"

inline constexpr std::int32_t CloseWindowEvent = 13116; // 0x333C
inline constexpr std::int32_t DisplayWindowStyle = 0x00C80000; // caption and window menu, no sizing border

// The other events the window raises; the driver ignores them. They lie above every code the poll
// returns for a system event that it services (an SDL event type, or a Win32 message number).
inline constexpr std::int32_t WindowActivatedEvent = 0x10001;
inline constexpr std::int32_t WindowDeactivatedEvent = 0x10002;
inline constexpr std::int32_t WindowRepaintedEvent = 0x10003;
inline constexpr std::int32_t WindowMovedEvent = 0x10004;
inline constexpr std::int32_t WindowResizedEvent = 0x10005;
inline constexpr std::int32_t WindowClickedEvent = 0x10006; // a mouse button went down in the client area

struct DisplayWindow {
    int Number = -1;
    WindowHandle Handle = nullptr;
    std::deque<std::int32_t> PendingEvents; // raised, not yet reported; oldest first
};

// Creates, shows and activates the window; returns its handle, or null when refused.
WindowHandle CreateDisplayWindow(DisplayWindow& window, int number, int x, int y, int clientWidth,
                                int clientHeight, const char* title, std::int32_t style);

// The handle of the window with that number, or null.
WindowHandle DisplayWindowHandle(const DisplayWindow& window, int number);

// Never waits. Reports one pending event, or services one system event, or returns 0.
std::int32_t PollWindowEvent(DisplayWindow& window);

// For the platform layers' polls: the oldest event raised and not yet reported, if any.
bool TakePendingEvent(DisplayWindow& window, std::int32_t& event);

// Destroys the window and drops the events still waiting for it. The windowing facility belongs to the
// screen system: ReleaseScreenSystem gives it back.
void ReleaseWindows(DisplayWindow& window);
