#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "DummyScreen.h"
#include "display/Platform.h"

namespace {

using DisplayWindowTest = DummyScreenTest;

TEST_F(DisplayWindowTest, IsShownWithTheTitleSizeAndPlaceAskedFor)
{
    SDL_Window* handle = OpenWindow();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(SdlWindowOf(DisplayWindowHandle(window, 0)), handle);
    EXPECT_EQ(DisplayWindowHandle(window, 1), nullptr);
    EXPECT_EQ(std::string(SDL_GetWindowTitle(handle)), "Langton's loops");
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
    EXPECT_EQ(CreateDisplayWindow(window, 0, 0, 0, 100000, 480, "Langton's loops", DisplayWindowStyle),
              nullptr);
    EXPECT_EQ(window.Handle, nullptr);
    EXPECT_EQ(DisplayWindowHandle(window, 0), nullptr);
    EXPECT_NE(OpenWindow(), nullptr);
}

// SDL's own quit event (a quit signal's, or the last window's close) is a close request as the close box's
// is: the poll that services it reports something else, and CloseWindowEvent comes next.
TEST_F(DisplayWindowTest, QuitEventIsACloseRequest)
{
    OpenWindow();
    PushEvent(PlainEvent(SDL_QUIT));
    const std::int32_t servicing = PollWindowEvent(window);
    EXPECT_NE(servicing, 0);
    EXPECT_NE(servicing, CloseWindowEvent);
    EXPECT_EQ(PollWindowEvent(window), CloseWindowEvent);
    EXPECT_EQ(PollWindowEvent(window), 0);
}

// Which SDL events raise which of the window's events: focus, repaints and clicks, and none for a window
// event that means nothing to the program.
TEST_F(DisplayWindowTest, SdlEventsRaiseTheWindowsEvents)
{
    SDL_Window* handle = OpenWindow();
    SDL_Event click = PlainEvent(SDL_MOUSEBUTTONDOWN);
    click.button.windowID = SDL_GetWindowID(handle);
    click.button.button = SDL_BUTTON_LEFT;
    PushEvent(WindowEvent(handle, SDL_WINDOWEVENT_FOCUS_GAINED));
    PushEvent(WindowEvent(handle, SDL_WINDOWEVENT_CLOSE));
    PushEvent(WindowEvent(handle, SDL_WINDOWEVENT_SHOWN));
    PushEvent(click);
    PushEvent(WindowEvent(handle, SDL_WINDOWEVENT_EXPOSED));

    std::vector<std::int32_t> expected = {
        SDL_WINDOWEVENT,     WindowActivatedEvent, // the focus came, and that raised activation
        SDL_WINDOWEVENT,     CloseWindowEvent,     // the close request
        SDL_WINDOWEVENT,                           // raises nothing
        SDL_MOUSEBUTTONDOWN, WindowClickedEvent,   // a click in the client area
        SDL_WINDOWEVENT,     WindowRepaintedEvent, // a repaint
    };
    expected.resize(expected.size() + 3, 0); // and then nothing
    std::vector<std::int32_t> reported;
    while (reported.size() < expected.size())
        reported.push_back(PollWindowEvent(window));
    EXPECT_EQ(reported, expected);
}

// What input SDL would queue without end (pointer motion, keys, text, the wheel) it never queues, a burst
// of clicks waits as one click, and the pointer crossing the window's edge queues nothing: a close request
// never waits behind a flood.
TEST_F(DisplayWindowTest, InputFloodsDoNotQueueUp)
{
    SDL_Window* handle = OpenWindow();
    for (const Uint32 type : { SDL_MOUSEMOTION, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL, SDL_KEYDOWN, SDL_KEYUP,
                               SDL_TEXTINPUT, SDL_FINGERMOTION, SDL_CONTROLLERAXISMOTION, SDL_DROPFILE })
        EXPECT_EQ(SDL_EventState(type, SDL_QUERY), SDL_IGNORE) << "event type " << type;
    SDL_Event click = PlainEvent(SDL_MOUSEBUTTONDOWN);
    click.button.windowID = SDL_GetWindowID(handle);
    for (int repeat = 0; repeat < 500; ++repeat) {
        SDL_PushEvent(&click);
        SDL_Event crossing = WindowEvent(handle, repeat % 2 ? SDL_WINDOWEVENT_ENTER : SDL_WINDOWEVENT_LEAVE);
        SDL_PushEvent(&crossing);
    }
    PushEvent(WindowEvent(handle, SDL_WINDOWEVENT_CLOSE));
    const std::vector<std::int32_t> expected
        = { SDL_MOUSEBUTTONDOWN, WindowClickedEvent, SDL_WINDOWEVENT, CloseWindowEvent };
    std::vector<std::int32_t> reported;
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
    EXPECT_EQ(PollWindowEvent(window), SDL_WINDOWEVENT);
    EXPECT_EQ(PollWindowEvent(window), 0);
}

} // namespace

namespace {

class QuitSignalTest : public DummyScreenTest {
protected:
    void TearDown() override
    {
        DummyScreenTest::TearDown();
        for (const int quit : { SIGTERM, SIGINT, SIGHUP, SIGALRM })
            std::signal(quit, SIG_DFL);
        std::signal(SIGPIPE, SIG_DFL);
    }

    // Stands for a loop held inside a display that no longer answers: it never polls again.
    [[noreturn]] static void HangInTheDisplay()
    {
        for (;;)
            pause();
    }
};

// Once the window's loop polls, a quit signal is a close request, serviced by the next poll like any, also
// where whoever started the process left the quit signals blocked. In a child: the platform's start-up sends
// standard output and error to /dev/null, and the rest of this binary reports its results there. The exit
// code names the signal and the poll that went wrong.
TEST_F(QuitSignalTest, BecomesACloseRequestOnceTheLoopPolls)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    OpenWindow();
    EXPECT_EQ(PollWindowEvent(window), 0);
    for (const bool startedBlocked : { false, true }) {
        SCOPED_TRACE(startedBlocked ? "started with the quit signals blocked" : "started plainly");
        EXPECT_EXIT(
            {
                if (startedBlocked) {
                    sigset_t quits;
                    sigemptyset(&quits);
                    for (const int quit : { SIGTERM, SIGINT, SIGHUP })
                        sigaddset(&quits, quit);
                    sigprocmask(SIG_BLOCK, &quits, nullptr);
                }
                StartPlatform();
                int row = 0;
                for (const int quit : { SIGTERM, SIGINT, SIGHUP }) {
                    row += 10;
                    if (std::raise(quit) != 0)
                        std::_Exit(row + 1);
                    const std::int32_t servicing = PollWindowEvent(window);
                    if (servicing == 0 || servicing == CloseWindowEvent)
                        std::_Exit(row + 2);
                    if (PollWindowEvent(window) != CloseWindowEvent)
                        std::_Exit(row + 3);
                    if (PollWindowEvent(window) != 0)
                        std::_Exit(row + 4);
                }
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), "")
            << "exit code: 10, 20 or 30 for SIGTERM, SIGINT or SIGHUP, plus 1 raise failed, 2 the servicing "
               "poll reported nothing or the close, 3 the next poll was not the close, 4 a second close "
               "followed";
    }
}

// One signal is enough while the display hangs: a request the loop never takes ends the process with 0,
// and so does a close that hangs after the poll took it. Without the grace both would wait for ever.
TEST_F(QuitSignalTest, EndsTheProcessWhenTheLoopHangs)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    OpenWindow();
    EXPECT_EQ(PollWindowEvent(window), 0);
    // The handlers are installed in the child alone: the platform silences standard error, which the
    // parent keeps for its report.
    EXPECT_EXIT(
        {
            StartPlatform();
            std::raise(SIGTERM);
            HangInTheDisplay();
        },
        testing::ExitedWithCode(0), "")
        << "a request never taken";
    EXPECT_EXIT(
        {
            StartPlatform();
            std::raise(SIGTERM);
            PollWindowEvent(window);
            if (PollWindowEvent(window) == CloseWindowEvent)
                HangInTheDisplay();
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "")
        << "a close that hangs after the request was taken";
}

// A close that completes releases the display in time: the grace must not outlive it and end the process.
TEST_F(QuitSignalTest, GraceEndsWithTheDisplay)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    OpenWindow();
    EXPECT_EQ(PollWindowEvent(window), 0);
    EXPECT_EXIT(
        {
            StartPlatform();
            std::raise(SIGTERM);
            PollWindowEvent(window);
            PollWindowEvent(window);
            ReleaseWindows(window);
            ReleaseScreenSystem();
            sleep(2); // past both graces
            std::_Exit(7);
        },
        testing::ExitedWithCode(7), "");
}

} // namespace
