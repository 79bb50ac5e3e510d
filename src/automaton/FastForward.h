// FastForward.h: many generations at once, with exactly the grids the step gives one at a time.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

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

// The same stepping one generation at a time, for callers that look at every generation on the way: each
// grid is exactly the loop's, and what a generation changed comes with it at little cost.
class GenerationStepper {
public:
    // Cells holding states 0 to 7, then those holding any other state.
    using StateCounts = std::array<std::int32_t, 9>;

    // Starts at generation 0, start. The table must outlive the stepper. With countStates, Counts() is
    // kept up to date from the cells that change.
    GenerationStepper(const CellGrid& start, const RuleTable& rules, bool countStates = false);
    ~GenerationStepper();
    GenerationStepper(const GenerationStepper&) = delete;
    GenerationStepper& operator=(const GenerationStepper&) = delete;

    void Step();
    std::int64_t Generation() const;
    // Equal grids among the generations of one stepper have equal hashes, so a difference proves two of
    // them differ; equal hashes prove nothing.
    std::uint64_t Hash() const;
    // Cells that differ from the generation before; 0 for generation 0.
    std::int32_t ChangedCount() const;
    const StateCounts& Counts() const;
    void CopyTo(CellGrid& grid) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
