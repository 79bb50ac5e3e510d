// DisplayWindow.h: the program's one window and its event poll.
#pragma once
#include <cstdint>
#include <deque>

struct SDL_Window;

inline constexpr std::int32_t CloseWindowEvent = 13116; // 0x333C
inline constexpr std::int32_t DisplayWindowStyle = 0x00C80000; // caption and window menu, no sizing border

struct DisplayWindow {
    int Number = -1;
    SDL_Window* Handle = nullptr;
    std::deque<std::int32_t> PendingEvents; // raised, not yet reported; oldest first
};

// Creates, shows and activates the window; returns its handle, or null when refused.
SDL_Window* CreateDisplayWindow(DisplayWindow& window, int number, int x, int y, int clientWidth,
                                int clientHeight, const char* title, std::int32_t style);

// The handle of the window with that number, or null.
SDL_Window* DisplayWindowHandle(const DisplayWindow& window, int number);

// Never waits. Reports one pending event, or services one system event, or returns 0.
std::int32_t PollWindowEvent(DisplayWindow& window);

// Destroys the window, drops its pending events and releases the windowing facility.
void ReleaseWindows(DisplayWindow& window);
