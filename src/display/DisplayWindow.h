// DisplayWindow.h: the program's one window, and what every platform layer's window shares. Creating
// it, its event poll and its release are the layer's (display/Platform.h); the windowing facility
// belongs to the screen system, which ReleaseScreenSystem gives back.
#pragma once
#include <cstdint>
#include <deque>

#include "display/WindowHandle.h"

inline constexpr std::int32_t CloseWindowEvent = 13116; // 0x333C
inline constexpr std::int32_t DisplayWindowStyle = 0x00C80000; // caption and window menu, no sizing border

// The other events the window raises; the driver ignores them. Every layer keeps the codes its poll
// returns for a serviced system event below these.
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

// The handle of the window with that number, or null.
WindowHandle DisplayWindowHandle(const DisplayWindow& window, int number);

// For the platform layers' polls: what a poll that serviced a system event or message reports, the
// system's own number for it unless that is 0 or CloseWindowEvent, which mean something else here; then
// standIn, a number of the system's that is neither.
constexpr std::int32_t ServicedCode(std::uint32_t systemNumber, std::int32_t standIn)
{
    const auto code = static_cast<std::int32_t>(systemNumber);
    return code == 0 || code == CloseWindowEvent ? standIn : code;
}

// For the platform layers' polls: the oldest event raised and not yet reported, if any.
bool TakePendingEvent(DisplayWindow& window, std::int32_t& event);
