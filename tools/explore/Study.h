// Study.h: the study page's colony: the rule table, generation 0, and the run from it, which goes to any
// generation (stepping one at a time until the grid repeats, then skipping whole periods), keeps the
// census of the generations stepped through for the plot, and writes what langton-sim writes.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Census.h"
#include "RepeatSearch.h"
#include "RlePattern.h"
#include "automaton/CellGrid.h"
#include "automaton/FastForward.h"
#include "automaton/RuleTable.h"
#include "display/RenderPass.h"
#include "display/ScreenSurface.h"

class Study {
public:
    static constexpr int PictureWidth = 640;
    static constexpr int PictureHeight = 480;
    // The census of at most this many generations is kept for the plot: about 10 MB.
    static constexpr std::int64_t LongestHistory = RepeatSearch::DefaultRemembered;

    Study();
    ~Study();
    Study(const Study&) = delete;
    Study& operator=(const Study&) = delete;

    // A new table or generation 0 starts the run again from generation 0.
    void SetRules(const RuleTable& rules);
    void SetStart(const CellGrid& start);
    const RuleTable& Rules() const { return rules_; }

    // The generation to go to; Advance steps toward it, at most the given number of steps.
    void SetTarget(std::int64_t generation) { target_ = generation; }
    std::int64_t Target() const { return target_; }
    // True once the run is at the target.
    bool Advance(std::int64_t mostSteps);
    std::int64_t Generation() const { return generation_; }

    // What langton-sim --census writes on the line of the generation shown.
    CellCensus Census() const;
    // What langton-sim --generations N --cycle prints for the generation N shown, once it is known: the
    // first repeat within the run, or that there is none. Empty while the search has not settled that
    // (past the generations it remembers, where it would need to compute as many again).
    std::string RepeatText() const;
    const std::optional<GridRepeat>& RepeatFound() const { return repeat_; }
    // The census of a generation up to the one shown, where the run kept it (for the plot).
    std::optional<CellCensus> CensusOf(std::int64_t generation) const;

    // The grid shown, and the viewer's picture of it, made opaque: RGBA bytes, row by row.
    const CellGrid& Grid();
    const std::uint8_t* Picture();

    // langton-sim --census for the generations 0 to the one shown, as it writes it; false (with the reason)
    // past mostLines lines.
    bool CensusText(std::int64_t mostLines, std::string& text, std::string& error);
    // langton-sim --png for the generation shown (no iteration has drawn generation 0: black).
    bool PictureFile(std::string& bytes, std::string& error);
    // langton-sim --gif with --generations last, --every every and delay hundredths of a second a frame.
    bool AnimationFile(std::int64_t last, std::int64_t every, int delay,
                       const std::function<void(std::int64_t done)>& progress, std::string& bytes,
                       std::string& error);

private:
    void Restart(bool fromRepeat);
    void StepOnce();

    RuleTable rules_ {};
    Palette palette_ {};
    std::unique_ptr<CellGrid> start_ = std::make_unique<CellGrid>();
    std::unique_ptr<GenerationStepper> stepper_;
    std::int64_t stepperFrom_ = 0; // the generation of the stepper's grid when it began
    std::int64_t generation_ = 0;  // of the stepper's grid
    std::int64_t target_ = 0;

    std::unique_ptr<RepeatSearch> search_;
    std::int64_t observed_ = -1; // the search has seen generations 0 to this
    std::optional<GridRepeat> repeat_;
    std::unique_ptr<CellGrid> repeatGrid_; // the grid of repeat_->From

    std::vector<CellCensus> history_; // generations 0, 1, ... as stepped through one at a time

    std::unique_ptr<CellGrid> grid_ = std::make_unique<CellGrid>();
    std::int64_t gridAt_ = -1;
    std::unique_ptr<CellGrid> shown_ = std::make_unique<CellGrid>();
    std::unique_ptr<CellGrid> drawn_ = std::make_unique<CellGrid>();
    ScreenSurface surface_;
    std::vector<std::uint8_t> picture_;
    std::int64_t pictureAt_ = -1;
};
