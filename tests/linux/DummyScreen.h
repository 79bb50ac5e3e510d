// DummyScreen.h: SDL's dummy video driver for tests that need a window and a renderer but no display.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include "display/DisplayWindow.h"
#include "display/Platform.h"
#include "display/ScreenSurface.h"
#include "display/linux/ScreenDevice.h"
#include "display/linux/ScreenSystemTesting.h"
#include "display/linux/SdlWindow.h"

inline constexpr int TestWidth = 640;
inline constexpr int TestHeight = 480;

// ASSERT_EQ returns from this helper alone, so a caller carries on after a failed push, with the
// failure recorded. SDL_PushEvent gives 1 when the event was queued, 0 when it was filtered out
// and a negative value on error.
inline void PushEvent(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

inline SDL_Event WindowEvent(SDL_Window* handle, SDL_WindowEventID kind)
{
    SDL_Event event {};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(handle);
    event.window.event = static_cast<Uint8>(kind);
    return event;
}

inline SDL_Event PlainEvent(SDL_EventType type)
{
    SDL_Event event {};
    event.type = type;
    return event;
}

class DummyScreenTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The choice has to come before InitScreenSystem, which refuses the dummy driver unless it
        // was selected through this call.
        SelectScreenSystemDriverForTesting("dummy");
        ASSERT_NE(InitScreenSystem(), 0) << SDL_GetError();
    }

    void TearDown() override
    {
        // Teardown runs from the inside out: the surface goes before the window it draws in, and
        // the window before the screen system. The test switches are put back last, so nothing
        // leaks into the next test.
        CloseScreenSurface(surface);
        ReleaseWindows(window);
        ReleaseScreenSystem();
        RefuseScreenDevicesForTesting(false);
        SelectScreenSystemDriverForTesting(nullptr);
    }

    // The program's window, with the events of its creation already taken.
    SDL_Window* OpenWindow()
    {
        SDL_Window* handle = SdlWindowOf(CreateDisplayWindow(window, 0, 0, 0, TestWidth, TestHeight,
                                                             "Langton's loops", DisplayWindowStyle));
        EXPECT_NE(handle, nullptr) << SDL_GetError();
        TakeAllEvents();
        return handle;
    }

    bool OpenSurface(SDL_Window* handle)
    {
        return OpenScreenInWindow(surface, HandleOf(handle), 0, 0, TestWidth, TestHeight, 0, 0, 0) != 0;
    }

    void TakeAllEvents()
    {
        // Stops at the first poll that gives 0; the limit of 1000 keeps a queue that does not run
        // dry from hanging the test.
        for (int polls = 0; polls < 1000 && PollWindowEvent(window) != 0; ++polls) { }
    }

    DisplayWindow window;
    ScreenSurface surface;
};
