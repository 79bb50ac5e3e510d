// FastForward.h: many generations at once, with exactly the grids the step gives one at a time.
#pragma once
#include <cstdint>
#include <functional>

#include "automaton/CellGrid.h"
#include "automaton/RuleTable.h"

struct FastForwardReport {
    // Generations (counted from the grid passed in) after which the grid was seen to repeat, and the
    // length of that repeat; Period is 0 when the run ended before any repeat was confirmed.
    std::int64_t RepeatFrom = 0;
    std::int64_t Period = 0;
};

// Advances currentGrid by the given number of loop iterations, leaving it exactly as that many rounds of
// ComputeGeneration followed by the hand-over of RenderAndCommit would. Only cells next to a change are
// recomputed (the whole field when most of it changes), and once the whole grid is confirmed to repeat,
// whole periods are skipped.
// progress, when given, is called now and then with the number of iterations done so far.
FastForwardReport FastForward(CellGrid& currentGrid, const RuleTable& rules, std::int64_t generations,
                              const std::function<void(std::int64_t done)>& progress = {});
