/*
 * Runs the program's main loop from start to finish on SDL's dummy driver and checks how it
 * starts, ends and cleans up. RunProgram calls an observer after the steps of each iteration; the
 * observer records what it is told and, once a poll comes back empty, pushes a close request into
 * SDL's queue. The recorded sequence then shows how many iterations followed. The other tests make
 * start-up fail, or open and shut the display directly, and check that nothing stays initialised.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "DummyScreen.h"
#include "DriverSteps.h"
#include "automaton/ProgramDriver.h"

namespace {

// Selects the driver but does not start the screen system: that is left to the code under test, so
// SDL_WasInit can show afterwards whether it was released.
class ProgramDriverTest : public testing::Test {
protected:
    void SetUp() override { SelectScreenSystemDriverForTesting("dummy"); }
    void TearDown() override
    {
        RefuseScreenDevicesForTesting(false);
        SelectScreenSystemDriverForTesting(nullptr);
    }
};

// Runs the real program; once its polls find nothing left from start-up, makes one close request.
std::vector<Observed> RunUntilClosedBy(bool byCloseBox, std::size_t& requestedAfter)
{
    std::vector<Observed> observed;
    bool requested = false;
    requestedAfter = 0;
    EXPECT_EQ(RunProgram([&](const LoopReport& report) {
                  observed.push_back({ report.Step, report.PollResult, report.Surface.PresentedFrames });
                  const bool idle = report.Step == LoopStep::Polled && report.PollResult == 0;
                  // The size limit is a fallback: if no poll ever came back empty, the request
                  // would still be made and the run could end.
                  if (!requested && (idle || observed.size() > 40000)) {
                      requested = true;
                      // The current report is already in the list, so this count is also the index
                      // of the first report after the request.
                      requestedAfter = observed.size();
                      PushEvent(byCloseBox
                                    ? WindowEvent(SdlWindowOf(report.Surface.Window), SDL_WINDOWEVENT_CLOSE)
                                    : PlainEvent(SDL_QUIT));
                  }
              }),
              0);
    return observed;
}

TEST_F(ProgramDriverTest, CloseRequestEndsTheLoopAfterOneMoreGeneration)
{
    for (const bool byCloseBox : { true, false }) {
        SCOPED_TRACE(byCloseBox ? "close box" : "quit signal");
        std::size_t requestedAfter = 0;
        const std::vector<Observed> observed = RunUntilClosedBy(byCloseBox, requestedAfter);
        ASSERT_GT(requestedAfter, 0u);
        ASSERT_NO_FATAL_FAILURE(ExpectWholeIterationsInOrder(observed));

        // The request was made after a poll; two iterations follow, and the loop ends.
        ASSERT_EQ(observed.size(), requestedAfter + 8);
        // An iteration makes four reports, with the poll last. If the request came after 40
        // reports, the next iteration is 40 to 43 and its poll, 43, takes the request in; the last
        // one is 44 to 47, and poll 47 reports CloseWindowEvent.
        const Observed& servicing = observed[requestedAfter + 3];
        EXPECT_NE(servicing.PollResult, 0);
        EXPECT_NE(servicing.PollResult, CloseWindowEvent);
        EXPECT_EQ(observed.back().PollResult, CloseWindowEvent);
        EXPECT_EQ(observed.back().PresentedFrames, servicing.PresentedFrames + 1);
        // Visits the polls at 3, 7, 11 and so on, and leaves out the last report, the one poll
        // that must give CloseWindowEvent.
        for (std::size_t index = 3; index + 1 < observed.size(); index += 4)
            EXPECT_NE(observed[index].PollResult, CloseWindowEvent) << "poll " << index / 4;
    }
}

TEST_F(ProgramDriverTest, WithoutAScreenSystemTheLoopNeverRuns)
{
    // Undoes the fixture's selection, so that the driver comes from the environment, as in a
    // normal run.
    SelectScreenSystemDriverForTesting(nullptr);
    const char* previous = std::getenv("SDL_VIDEODRIVER");
    // Copied because setenv may invalidate the string that getenv returned.
    const std::string saved = previous ? previous : "";
    setenv("SDL_VIDEODRIVER", "dummy", 1); // a driver that shows nothing does not count
    int iterations = 0;
    EXPECT_EQ(RunProgram([&](const LoopReport&) { ++iterations; }), 0);
    EXPECT_EQ(iterations, 0);
    if (previous)
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
}

TEST_F(ProgramDriverTest, WithoutASurfaceTheLoopNeverRunsAndEverythingIsReleased)
{
    RefuseScreenDevicesForTesting(true);
    int iterations = 0;
    EXPECT_EQ(RunProgram([&](const LoopReport&) { ++iterations; }), 0);
    EXPECT_EQ(iterations, 0);
    // SDL_WasInit returns a mask of the subsystems still running, so 0 means that the failed start
    // gave all of them back.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

TEST_F(ProgramDriverTest, OpenDisplayIsAllOrNothingAndShutDownUndoesIt)
{
    DisplayWindow window;
    ScreenSurface surface;
    ASSERT_TRUE(OpenDisplay(window, surface));
    ExpectDisplayOpened(window, surface);
    ShutDown(window, surface);
    EXPECT_FALSE(surface.Open);
    EXPECT_EQ(window.Handle, nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

} // namespace
