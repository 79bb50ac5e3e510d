// The real driver loop on the headless layer: the order of its steps, how a close request ends it, and its
// failures, on every build and without a display.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DriverSteps.h"
#include "automaton/ProgramDriver.h"
#include "display/DisplayWindow.h"
#include "display/Platform.h"
#include "display/ScreenSurface.h"
#include "display/headless/Headless.h"

namespace {

class HeadlessDriverTest : public testing::Test {
protected:
    void TearDown() override
    {
        SetHeadlessPollScript({});
        RefuseHeadlessScreenSystem(false);
        RefuseHeadlessSurfaces(false);
    }
};

// Runs the real program; once its polls find nothing left from start-up, the user asks to close.
std::vector<Observed> RunUntilClosed(std::size_t& requestedAfter)
{
    std::vector<Observed> observed;
    bool requested = false;
    requestedAfter = 0;
    SetHeadlessPollScript([&](WindowHandle window) {
        if (requested || observed.size() < 40) // some generations first
            return;
        requested = true;
        requestedAfter = observed.size();
        QueueHeadlessInput(window, HeadlessInput::CloseRequest);
    });
    EXPECT_EQ(RunProgram([&](const LoopReport& report) {
                  observed.push_back({ report.Step, report.PollResult, report.Surface.PresentedFrames });
              }),
              0);
    return observed;
}

TEST_F(HeadlessDriverTest, CloseRequestEndsTheLoopAfterOneMoreGeneration)
{
    std::size_t requestedAfter = 0;
    const std::vector<Observed> observed = RunUntilClosed(requestedAfter);
    ASSERT_GT(requestedAfter, 0u);
    ASSERT_NO_FATAL_FAILURE(ExpectWholeIterationsInOrder(observed));

    // The request came during a poll (its report is the next one), which serviced it; one more iteration
    // follows, and the loop ends.
    ASSERT_EQ(observed.size(), requestedAfter + 1 + 4);
    const Observed& servicing = observed[requestedAfter];
    EXPECT_NE(servicing.PollResult, 0);
    EXPECT_NE(servicing.PollResult, CloseWindowEvent);
    EXPECT_EQ(observed.back().PollResult, CloseWindowEvent);
    EXPECT_EQ(observed.back().PresentedFrames, servicing.PresentedFrames + 1);
    for (std::size_t index = 3; index + 1 < observed.size(); index += 4)
        EXPECT_NE(observed[index].PollResult, CloseWindowEvent) << "poll " << index / 4;
}

TEST_F(HeadlessDriverTest, WithoutAScreenSystemOrASurfaceTheLoopNeverRuns)
{
    for (const bool screenSystem : { false, true }) {
        SCOPED_TRACE(screenSystem ? "no surface" : "no screen system");
        RefuseHeadlessScreenSystem(!screenSystem);
        RefuseHeadlessSurfaces(screenSystem);
        int iterations = 0;
        EXPECT_EQ(RunProgram([&](const LoopReport&) { ++iterations; }), 0);
        EXPECT_EQ(iterations, 0);
        EXPECT_FALSE(IsScreenSystemReady()) << "everything released";
    }
}

TEST_F(HeadlessDriverTest, OpenDisplayIsAllOrNothingAndShutDownUndoesIt)
{
    DisplayWindow window;
    ScreenSurface surface;
    ASSERT_TRUE(OpenDisplay(window, surface));
    ExpectDisplayOpened(window, surface);
    const WindowHandle handle = surface.Window;
    ShutDown(window, surface);
    EXPECT_FALSE(surface.Open);
    EXPECT_EQ(window.Handle, nullptr);
    EXPECT_FALSE(HeadlessWindowExists(handle));
    EXPECT_FALSE(IsScreenSystemReady());

    RefuseHeadlessSurfaces(true);
    EXPECT_FALSE(OpenDisplay(window, surface));
    ShutDown(window, surface);
    EXPECT_EQ(window.Handle, nullptr);
    EXPECT_FALSE(IsScreenSystemReady());
}

} // namespace
