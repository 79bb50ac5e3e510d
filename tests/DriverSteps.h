// DriverSteps.h: what the driver's loop reports, step by step, and the order every iteration keeps.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "automaton/ProgramDriver.h"

struct Observed {
    LoopStep Step;
    std::int32_t PollResult;
    std::uint64_t PresentedFrames;
};

// Every iteration: compute, render, present, poll; each present reaches the window.
inline void ExpectWholeIterationsInOrder(const std::vector<Observed>& observed)
{
    ASSERT_EQ(observed.size() % 4, 0u);
    const LoopStep order[] = { LoopStep::Computed, LoopStep::Rendered, LoopStep::Presented, LoopStep::Polled };
    for (std::size_t index = 0; index < observed.size(); ++index) {
        ASSERT_EQ(observed[index].Step, order[index % 4]) << "step " << index;
        if (observed[index].Step == LoopStep::Presented) {
            ASSERT_EQ(observed[index].PresentedFrames, index / 4 + 1) << "step " << index;
        }
    }
}
