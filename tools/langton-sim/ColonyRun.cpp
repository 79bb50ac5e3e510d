#include "ColonyRun.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "Census.h"
#include "automaton/FastForward.h"
#include "display/ScreenSurface.h"

namespace {

// The census lines of one period are kept for replay when the period is at most this long (40 bytes a
// line); a longer one is stepped through.
constexpr std::int64_t LongestReplayedPeriod = std::int64_t { 1 } << 18;

// Progress is reported every so many generations, and at the end.
constexpr std::int64_t ProgressInterval = 1024;

class ColonyRunner {
public:
    ColonyRunner(CellGrid& grid, const RuleTable& rules, const Palette& palette, ScreenSurface& surface,
                 std::int64_t generations, const ColonyRecording& recording,
                 const std::function<void(std::int64_t)>& progress)
        : grid_(grid)
        , palette_(palette)
        , surface_(surface)
        , last_(generations)
        , recording_(recording)
        , progress_(progress)
        , stepper_(grid, rules, recording.Census != nullptr)
        , search_(rules)
    {
    }

    bool Run(std::optional<GridRepeat>& repeat, std::string& error);

private:
    void Step()
    {
        stepper_.Step();
        ++generation_;
    }
    CellCensus Census() const
    {
        const GenerationStepper::StateCounts& counts = stepper_.Counts();
        CellCensus census;
        std::copy_n(counts.begin(), census.States.size(), census.States.begin());
        census.Other = counts[8];
        census.Changed = stepper_.ChangedCount();
        return census;
    }
    // Steps on to the given generation, skipping whole periods once the repeat is known.
    void AdvanceTo(std::int64_t generation);
    // Draws the current grid as the render pass of the iteration that made it would have.
    void Draw();
    // The frame of the current generation, when one is due.
    bool AddFrameIfDue(std::string& error)
    {
        if (!recording_.Animation || generation_ % recording_.Every != 0)
            return true;
        Draw();
        return recording_.Animation(surface_, error);
    }
    void Report(std::int64_t done)
    {
        if (progress_ && done % ProgressInterval == 0)
            progress_(done);
    }

    CellGrid& grid_;
    const Palette& palette_;
    ScreenSurface& surface_;
    std::int64_t last_;
    const ColonyRecording& recording_;
    const std::function<void(std::int64_t)>& progress_;
    GenerationStepper stepper_;
    RepeatSearch search_;
    std::unique_ptr<CellGrid> shown_; // the grid drawn, all 0 between passes
    std::unique_ptr<CellGrid> drawn_; // where Draw's pass commits to
    std::int64_t generation_ = 0;     // that the stepper's grid is, once periods are skipped
    std::int64_t drawnAt_ = -1;
    std::int64_t repeatFrom_ = -1; // once known: where the grid starts to repeat
    std::int64_t period_ = 0;
};

void ColonyRunner::AdvanceTo(std::int64_t generation)
{
    std::int64_t steps = generation - generation_;
    if (repeatFrom_ >= 0 && generation_ >= repeatFrom_)
        steps %= period_;
    for (; steps > 0; --steps)
        stepper_.Step();
    generation_ = generation;
}

void ColonyRunner::Draw()
{
    if (!drawn_) {
        drawn_ = std::make_unique<CellGrid>();
        shown_ = std::make_unique<CellGrid>();
    }
    stepper_.CopyTo(*shown_);
    RenderAndCommit(*shown_, *drawn_, palette_, surface_);
    drawnAt_ = generation_;
}

bool ColonyRunner::Run(std::optional<GridRepeat>& repeat, std::string& error)
{
    CensusTable* const table = recording_.Census;
    const FrameWriter& animation = recording_.Animation;
    if (table != nullptr && !table->WriteLine(0, Census(), error))
        return false;
    search_.Observe(stepper_);

    // One generation at a time until the grid repeats.
    while (generation_ < last_ && repeatFrom_ < 0) {
        Step();
        if (table != nullptr && !table->WriteLine(generation_, Census(), error))
            return false;
        if (!AddFrameIfDue(error))
            return false;
        if (search_.Observe(stepper_)) {
            repeatFrom_ = search_.Found()->From;
            period_ = search_.Found()->Period;
        }
        Report(generation_);
    }

    if (generation_ < last_ && table != nullptr) {
        // The census of a generation past the first repeat is that of the generation one period
        // earlier: one period is stepped through and its lines kept, then they are replayed.
        std::string tails;
        std::vector<std::size_t> ends;
        const std::int64_t replayFrom = generation_ + 1;
        const bool replay = period_ <= LongestReplayedPeriod;
        while (generation_ < last_ && (!replay || static_cast<std::int64_t>(ends.size()) < period_)) {
            Step();
            const CellCensus census = Census();
            if (!table->WriteLine(generation_, census, error))
                return false;
            if (!AddFrameIfDue(error))
                return false;
            if (replay) {
                CensusTable::AppendTail(tails, census);
                ends.push_back(tails.size());
            }
            Report(generation_);
        }
        for (std::int64_t line = generation_; line < last_;) {
            ++line;
            const auto index = static_cast<std::size_t>((line - replayFrom) % period_);
            const std::size_t begin = index == 0 ? 0 : ends[index - 1];
            if (!table->WriteLine(line, std::string_view(tails).substr(begin, ends[index] - begin), error))
                return false;
            if (animation && line % recording_.Every == 0) {
                AdvanceTo(line);
                Draw();
                if (!animation(surface_, error))
                    return false;
            }
            Report(line);
        }
    } else if (generation_ < last_ && animation) {
        // Frame to frame, each a few steps within the period.
        const std::int64_t every = recording_.Every;
        for (std::int64_t frame = generation_ - generation_ % every; frame <= last_ - every;) {
            frame += every;
            AdvanceTo(frame);
            Draw();
            if (!animation(surface_, error))
                return false;
            Report(frame);
        }
    }
    if (generation_ < last_)
        AdvanceTo(last_);
    // As in the viewer, no iteration draws nothing.
    if (recording_.DrawLast && last_ > 0 && drawnAt_ != last_)
        Draw();
    if (progress_)
        progress_(last_);

    if (recording_.SettleRepeat)
        search_.Settle(stepper_);
    repeat = search_.Found();
    stepper_.CopyTo(grid_);
    return true;
}

} // namespace

bool RunColony(CellGrid& grid, const RuleTable& rules, const Palette& palette, ScreenSurface& surface,
               std::int64_t generations, const ColonyRecording& recording,
               const std::function<void(std::int64_t done)>& progress, std::optional<GridRepeat>& repeat,
               std::string& error)
{
    ColonyRunner runner(grid, rules, palette, surface, generations, recording, progress);
    return runner.Run(repeat, error);
}
