// DriverSteps.h: what the driver gives: the display it opens, what its loop reports step by step, and the
// order every iteration keeps.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "automaton/ProgramDriver.h"
#include "display/DisplayWindow.h"
#include "display/ScreenSurface.h"

struct Observed {
    LoopStep Step;
    std::int32_t PollResult;
    std::uint64_t PresentedFrames;
};

// Every iteration: compute, render, present, poll; each present reaches the window (and so may the
// system's repaints between them, where it asks for them).
inline void ExpectWholeIterationsInOrder(const std::vector<Observed>& observed)
{
    ASSERT_EQ(observed.size() % 4, 0u);
    const LoopStep order[] = { LoopStep::Computed, LoopStep::Rendered, LoopStep::Presented, LoopStep::Polled };
    std::uint64_t presented = 0;
    for (std::size_t index = 0; index < observed.size(); ++index) {
        ASSERT_EQ(observed[index].Step, order[index % 4]) << "step " << index;
        if (observed[index].Step == LoopStep::Presented) {
            ASSERT_GT(observed[index].PresentedFrames, presented) << "step " << index;
            presented = observed[index].PresentedFrames;
        }
    }
}

// What OpenDisplay gives on success: the program's one window, and a 640 by 480 surface open in it.
inline void ExpectDisplayOpened(const DisplayWindow& window, const ScreenSurface& surface)
{
    EXPECT_NE(DisplayWindowHandle(window, 0), nullptr);
    EXPECT_EQ(surface.Window, DisplayWindowHandle(window, 0));
    EXPECT_TRUE(surface.Open && surface.Active);
    EXPECT_EQ(surface.Width, 640);
    EXPECT_EQ(surface.Height, 480);
}
