#include "ColonyRun.h"

#include <memory>
#include <vector>

#include "Census.h"
#include "GifAnimation.h"
#include "automaton/TransitionStep.h"
#include "display/ScreenSurface.h"

namespace {

// The census lines of one period are kept for replay when the period is at most this long (40 bytes a
// line); a longer one is stepped through.
constexpr std::int64_t LongestReplayedPeriod = std::int64_t { 1 } << 18;

class ColonyRunner {
public:
    ColonyRunner(CellGrid& grid, const RuleTable& rules, const Palette& palette, ScreenSurface& surface,
                 std::int64_t generations, const ColonyRecording& recording,
                 const std::function<void(std::int64_t)>& progress)
        : grid_(grid)
        , rules_(rules)
        , palette_(palette)
        , surface_(surface)
        , last_(generations)
        , recording_(recording)
        , progress_(progress)
        , search_(grid, rules)
    {
        *current_ = grid;
    }

    bool Run(std::optional<GridRepeat>& repeat, std::string& error);

private:
    // One iteration of the viewer's loop, drawn or not; the census of the new generation when wanted.
    void Step(bool draw, CellCensus* census);
    // Steps on to the given generation, skipping whole periods once the repeat is known.
    void AdvanceTo(std::int64_t generation);
    // Draws the current grid as the render pass of the iteration that made it would have.
    void Draw();
    bool FrameDue(std::int64_t generation) const
    {
        return recording_.Animation != nullptr && generation % recording_.Every == 0;
    }
    void Report(std::int64_t done)
    {
        if (progress_)
            progress_(done);
    }

    CellGrid& grid_;
    const RuleTable& rules_;
    const Palette& palette_;
    ScreenSurface& surface_;
    std::int64_t last_;
    const ColonyRecording& recording_;
    const std::function<void(std::int64_t)>& progress_;
    RepeatSearch search_;
    std::unique_ptr<CellGrid> current_ = std::make_unique<CellGrid>();
    std::unique_ptr<CellGrid> next_ = std::make_unique<CellGrid>(); // all 0 between steps
    std::unique_ptr<CellGrid> drawn_;                               // where Draw's pass commits to
    std::int64_t generation_ = 0;                                   // of current_
    std::int64_t repeatFrom_ = -1; // once known: where the grid starts to repeat
    std::int64_t period_ = 0;
};

void ColonyRunner::Step(bool draw, CellCensus* census)
{
    ComputeGeneration(*current_, rules_, *next_);
    if (census != nullptr)
        *census = TakeCensus(*next_, current_.get());
    if (draw) {
        RenderAndCommit(*next_, *current_, palette_, surface_);
    } else {
        std::swap(current_, next_);
        next_->Cells.fill(0);
    }
    ++generation_;
}

void ColonyRunner::AdvanceTo(std::int64_t generation)
{
    std::int64_t steps = generation - generation_;
    if (repeatFrom_ >= 0 && generation_ >= repeatFrom_)
        steps %= period_;
    for (; steps > 0; --steps)
        Step(false, nullptr);
    generation_ = generation;
}

void ColonyRunner::Draw()
{
    if (!drawn_)
        drawn_ = std::make_unique<CellGrid>();
    *next_ = *current_;
    RenderAndCommit(*next_, *drawn_, palette_, surface_);
}

bool ColonyRunner::Run(std::optional<GridRepeat>& repeat, std::string& error)
{
    CensusTable* const table = recording_.Census;
    GifAnimation* const animation = recording_.Animation;
    CellCensus census;
    if (table != nullptr && !table->WriteLine(0, TakeCensus(*current_, nullptr), error))
        return false;
    search_.Observe(0, *current_);

    // One generation at a time until the grid repeats. The last iteration draws when its picture is
    // wanted, as the viewer's does.
    while (generation_ < last_ && repeatFrom_ < 0) {
        const std::int64_t next = generation_ + 1;
        Step(FrameDue(next) || (next == last_ && recording_.DrawLast), table != nullptr ? &census : nullptr);
        if (table != nullptr && !table->WriteLine(generation_, census, error))
            return false;
        if (FrameDue(generation_) && !animation->AddFrame(surface_, error))
            return false;
        if (search_.Observe(generation_, *current_)) {
            repeatFrom_ = search_.Found()->From;
            period_ = search_.Found()->Period;
        }
        Report(generation_);
    }

    if (generation_ < last_ && table != nullptr) {
        // The census of a generation past the first repeat is that of the generation one period
        // earlier: one period is stepped through and its lines kept, then they are replayed.
        std::vector<CellCensus> period;
        const std::int64_t replayFrom = generation_ + 1;
        const bool replay = period_ <= LongestReplayedPeriod;
        while (generation_ < last_ && (!replay || static_cast<std::int64_t>(period.size()) < period_)) {
            const std::int64_t next = generation_ + 1;
            Step(FrameDue(next) || (next == last_ && recording_.DrawLast), &census);
            if (!table->WriteLine(generation_, census, error))
                return false;
            if (FrameDue(generation_) && !animation->AddFrame(surface_, error))
                return false;
            if (replay)
                period.push_back(census);
            Report(generation_);
        }
        for (std::int64_t line = generation_; line < last_;) {
            ++line;
            if (!table->WriteLine(line, period[static_cast<std::size_t>((line - replayFrom) % period_)],
                                  error))
                return false;
            if (FrameDue(line)) {
                AdvanceTo(line);
                Draw();
                if (!animation->AddFrame(surface_, error))
                    return false;
            }
            Report(line);
        }
    } else if (generation_ < last_ && animation != nullptr) {
        // Frame to frame, each a few steps within the period.
        const std::int64_t every = recording_.Every;
        for (std::int64_t frame = generation_ - generation_ % every; frame <= last_ - every;) {
            frame += every;
            AdvanceTo(frame);
            Draw();
            if (!animation->AddFrame(surface_, error))
                return false;
            Report(frame);
        }
    }
    // Reached by a step that drew, or by AdvanceTo for a frame, the last generation is drawn already.
    if (generation_ < last_) {
        AdvanceTo(last_);
        if (recording_.DrawLast)
            Draw();
    }
    Report(last_);

    if (recording_.SettleRepeat)
        search_.Settle(last_, *current_);
    repeat = search_.Found();
    grid_ = *current_;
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
