/*
 * Checks the program's window and the way PollWindowEvent turns SDL's queue into the program's own
 * events. Tests push SDL events and compare the results of successive polls: one poll takes a
 * system event and reports its SDL type, and an event raised by it comes out at the following
 * poll. Creation, refusal and release are covered too, with the rule that a released or refused
 * window leaves neither a handle nor waiting events. The fixture takes the creation events first,
 * so that polls see just what a test pushed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DummyScreen.h"

namespace {

using DisplayWindowTest = DummyScreenTest;

TEST_F(DisplayWindowTest, IsShownWithTheTitleSizeAndPlaceAskedFor)
{
    SDL_Window* handle = OpenWindow();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(DisplayWindowHandle(window, 0), handle);
    EXPECT_EQ(DisplayWindowHandle(window, 1), nullptr);
    EXPECT_EQ(std::string(SDL_GetWindowTitle(handle)), "Langton's loops");
    // The place starts at -1, so the zeros expected below must have come from SDL.
    int width = 0, height = 0, x = -1, y = -1;
    SDL_GetWindowSize(handle, &width, &height);
    SDL_GetWindowPosition(handle, &x, &y);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    const Uint32 flags = SDL_GetWindowFlags(handle);
    EXPECT_TRUE(flags & SDL_WINDOW_SHOWN);
    EXPECT_FALSE(flags & SDL_WINDOW_RESIZABLE);
    EXPECT_FALSE(flags & SDL_WINDOW_BORDERLESS);
}

TEST_F(DisplayWindowTest, RefusedWindowLeavesNothingBehind)
{
    // The width of 100000 is more than SDL accepts. The same DisplayWindow must still be usable
    // afterwards, which the last check shows by opening a normal window in it.
    EXPECT_EQ(CreateDisplayWindow(window, 0, 0, 0, 100000, 480, "Langton's loops", DisplayWindowStyle),
              nullptr);
    EXPECT_EQ(window.Handle, nullptr);
    EXPECT_EQ(DisplayWindowHandle(window, 0), nullptr);
    EXPECT_NE(OpenWindow(), nullptr);
}

// Uses no fixture, so InitScreenSystem has not been called here; polling must then give 0 instead
// of failing.
TEST(DisplayWindow, NeedsTheScreenSystem)
{
    DisplayWindow window;
    EXPECT_EQ(CreateDisplayWindow(window, 0, 0, 0, 640, 480, "Langton's loops", DisplayWindowStyle), nullptr);
    EXPECT_EQ(PollWindowEvent(window), 0);
}

TEST_F(DisplayWindowTest, PollWithNothingPendingGivesZero)
{
    OpenWindow();
    EXPECT_EQ(PollWindowEvent(window), 0);
    EXPECT_EQ(PollWindowEvent(window), 0);
}

// The poll that services a close request reports something else; CloseWindowEvent comes next.
TEST_F(DisplayWindowTest, CloseRequestIsReportedByTheNextPoll)
{
    SDL_Window* handle = OpenWindow();
    // Both kinds of request have to take the same two polls. They run one after the other on one
    // window, which shows that a reported close does not itself destroy the window.
    const struct {
        const char* Name;
        SDL_Event Request;
    } requests[] = {
        { "close box or WM_DELETE_WINDOW", WindowEvent(handle, SDL_WINDOWEVENT_CLOSE) },
        { "SIGTERM or SIGINT", PlainEvent(SDL_QUIT) },
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.Name);
        PushEvent(request.Request);
        const std::int32_t servicing = PollWindowEvent(window);
        EXPECT_NE(servicing, 0);
        EXPECT_NE(servicing, CloseWindowEvent);
        EXPECT_EQ(PollWindowEvent(window), CloseWindowEvent);
        EXPECT_EQ(PollWindowEvent(window), 0);
    }
}

// One system event per poll, and what it raises waits behind nothing newer.
TEST_F(DisplayWindowTest, RaisedEventsComeOutLaterOldestFirst)
{
    SDL_Window* handle = OpenWindow();
    SDL_Event click = PlainEvent(SDL_MOUSEBUTTONDOWN);
    // Mouse and key events carry their own window ID, and without it the click would not count as
    // one in this window.
    click.button.windowID = SDL_GetWindowID(handle);
    click.button.button = SDL_BUTTON_LEFT;
    SDL_Event key = PlainEvent(SDL_KEYDOWN);
    key.key.windowID = SDL_GetWindowID(handle);
    PushEvent(WindowEvent(handle, SDL_WINDOWEVENT_FOCUS_GAINED));
    PushEvent(WindowEvent(handle, SDL_WINDOWEVENT_CLOSE));
    PushEvent(key);
    PushEvent(click);
    PushEvent(WindowEvent(handle, SDL_WINDOWEVENT_EXPOSED));

    // Five system events go in and four of them raise one event each, which makes nine reports.
    // All five are queued before the first poll, yet each raised event comes out ahead of the next
    // system event.
    std::vector<std::int32_t> expected = {
        SDL_WINDOWEVENT,     WindowActivatedEvent, // the focus came, and that raised activation
        SDL_WINDOWEVENT,     CloseWindowEvent,     // the close request
        SDL_KEYDOWN,                               // raises nothing
        SDL_MOUSEBUTTONDOWN, WindowClickedEvent,   // a click in the client area
        SDL_WINDOWEVENT,     WindowRepaintedEvent, // a repaint
    };
    expected.resize(expected.size() + 3, 0); // and then nothing
    std::vector<std::int32_t> reported;
    // Makes one poll for each expected entry, twelve with the three zeros, so the loop ends
    // whatever the polls give.
    while (reported.size() < expected.size())
        reported.push_back(PollWindowEvent(window));
    EXPECT_EQ(reported, expected);
}

TEST_F(DisplayWindowTest, EventsOfOtherWindowsRaiseNothing)
{
    SDL_Window* handle = OpenWindow();
    SDL_Event foreign = WindowEvent(handle, SDL_WINDOWEVENT_CLOSE);
    foreign.window.windowID += 100;
    PushEvent(foreign);
    // The poll still takes the foreign event and reports its type, but no CloseWindowEvent
    // follows.
    EXPECT_EQ(PollWindowEvent(window), SDL_WINDOWEVENT);
    EXPECT_EQ(PollWindowEvent(window), 0);
}

TEST_F(DisplayWindowTest, ReleaseDropsTheWindowAndTheEventsWaitingForIt)
{
    SDL_Window* handle = OpenWindow();
    // Kept because the handle may not be used once the window is destroyed, while a stale ID can
    // still be looked up and gives null.
    const Uint32 windowId = SDL_GetWindowID(handle);
    PushEvent(WindowEvent(handle, SDL_WINDOWEVENT_CLOSE));
    PushEvent(WindowEvent(handle, SDL_WINDOWEVENT_EXPOSED));
    // One poll leaves an event in both places: CloseWindowEvent is already raised, and the repaint
    // is still in SDL's queue. Releasing has to drop both, or the poll below would not give 0.
    ASSERT_EQ(PollWindowEvent(window), SDL_WINDOWEVENT); // CloseWindowEvent now waits
    ReleaseWindows(window);
    EXPECT_EQ(window.Handle, nullptr);
    EXPECT_EQ(DisplayWindowHandle(window, 0), nullptr);
    EXPECT_EQ(SDL_GetWindowFromID(windowId), nullptr);
    EXPECT_EQ(PollWindowEvent(window), 0);
    ReleaseWindows(window); // nothing left to release
}

} // namespace
