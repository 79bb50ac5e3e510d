/*
 * Steps a cellular automaton to a requested generation and shows, counts or exports the grid
 * there. Advance moves the stepper toward the target; on the first visit to a generation StepOnce
 * also feeds the repeat search and the history, and once a repeat is known whole periods are
 * skipped. Going back restarts from generation 0 or from the stored repeat grid. The census and
 * animation exports make their own run from generation 0, leaving the shown position alone.
 */
#include "Study.h"

#include <algorithm>

#include "ColonyRun.h"
#include "GifAnimation.h"
#include "PngImage.h"

namespace {

// The writer keeps a reference, so the string must outlive it.
TextWriter AppendTo(std::string& text)
{
    return [&text](std::string_view bytes, std::string&) {
        text += bytes;
        return true;
    };
}

CellCensus CensusOfStepper(const GenerationStepper& stepper)
{
    const GenerationStepper::StateCounts& counts = stepper.Counts();
    CellCensus census;
    std::copy_n(counts.begin(), census.States.size(), census.States.begin());
    census.Other = counts[8];
    census.Changed = stepper.ChangedCount();
    return census;
}

} // namespace

Study::Study()
{
    BuildPalette(palette_);
    OpenOffscreenSurface(surface_, PictureWidth, PictureHeight);
    picture_.assign(static_cast<std::size_t>(PictureWidth) * PictureHeight * 4, 0);
    PlaceSeed(*start_);
    Restart(false);
}

Study::~Study() { CloseScreenSurface(surface_); }

void Study::SetRules(const RuleTable& rules)
{
    rules_ = rules;
    search_.reset();
    Restart(false);
}

void Study::SetStart(const CellGrid& start)
{
    *start_ = start;
    search_.reset();
    Restart(false);
}

// From generation 0, or from the first grid that repeats (a generation after it is wanted).
void Study::Restart(bool fromRepeat)
{
    // A missing search marks a new rule table or start grid, so all earlier results go. When
    // Advance goes back the search is kept, and target_ must survive because Advance is about to
    // run to it.
    if (!search_) {
        search_ = std::make_unique<RepeatSearch>(rules_);
        observed_ = -1;
        repeat_.reset();
        repeatGrid_.reset();
        history_.clear();
        target_ = 0;
    }
    stepperFrom_ = fromRepeat ? repeat_->From : 0;
    stepper_ = std::make_unique<GenerationStepper>(fromRepeat ? *repeatGrid_ : *start_, rules_, true);
    generation_ = stepperFrom_;
    gridAt_ = -1;
    if (!fromRepeat && observed_ < 0) {
        search_->Observe(*stepper_);
        observed_ = 0;
        history_.push_back(CensusOfStepper(*stepper_));
    }
}

// One generation, exactly: the search and the history see it the first time it is reached.
void Study::StepOnce()
{
    stepper_->Step();
    ++generation_;
    // A stepper that began at the repeat grid, or is retracing generations already seen, just
    // moves on, so the search gets generations in order and without duplicates.
    if (stepperFrom_ != 0 || generation_ != observed_ + 1)
        return;
    observed_ = generation_;
    // The size check keeps index and generation equal, which CensusOf relies on.
    if (static_cast<std::int64_t>(history_.size()) == generation_ && generation_ < LongestHistory)
        history_.push_back(CensusOfStepper(*stepper_));
    if (!repeat_ && search_->Observe(*stepper_)) {
        repeat_ = search_->Found();
        // The grid of From + Period is that of From.
        repeatGrid_ = std::make_unique<CellGrid>();
        stepper_->CopyTo(*repeatGrid_);
    }
}

bool Study::Advance(std::int64_t mostSteps)
{
    if (target_ < generation_) {
        // The stored grid serves only targets past From: at From itself no step would be taken,
        // and the changed count needs one.
        Restart(repeat_ && target_ > repeat_->From);
    }
    std::int64_t steps = 0;
    while (generation_ < target_ && steps < mostSteps) {
        if (repeat_ && generation_ >= repeat_->From) {
            // Within the repeat: the target's grid is a few steps on. At least one step is taken, so that
            // the changed cells counted are those of the generation before the target.
            std::int64_t left = (target_ - generation_) % repeat_->Period;
            // With From 10 and Period 4, target 21 needs 11 % 4 = 3 steps from generation 10;
            // target 22 gives 0, which becomes 4.
            if (left == 0)
                left = repeat_->Period;
            for (; left > 0 && steps < mostSteps; --left, ++steps)
                stepper_->Step();
            if (left > 0) {
                // Cut short: the stepper stands at an equal grid of a generation before the target.
                generation_ = target_ - left;
                gridAt_ = -1;
                return false;
            }
            generation_ = target_;
            break;
        }
        StepOnce();
        ++steps;
    }
    gridAt_ = -1;
    return generation_ == target_;
}

CellCensus Study::Census() const
{
    CellCensus census = CensusOfStepper(*stepper_);
    // Generation 0 has no predecessor to differ from, whatever the stepper counts.
    if (generation_ == 0)
        census.Changed = 0;
    return census;
}

std::string Study::RepeatText() const
{
    // The repeat may be known from a run that went further before the target moved back. With From
    // 10 and Period 4 it is reported from generation 14 on.
    if (repeat_ && repeat_->From + repeat_->Period <= generation_)
        return RepeatLine(repeat_, generation_);
    // A repeat that begins within the remembered generations is found by the time the run reaches its
    // second grid; one that begins later may be found late.
    if (generation_ <= RepeatSearch::DefaultRemembered)
        return RepeatLine(std::nullopt, generation_);
    return {};
}

std::optional<CellCensus> Study::CensusOf(std::int64_t generation) const
{
    if (generation < 0 || generation > generation_)
        return std::nullopt;
    const auto kept = static_cast<std::int64_t>(history_.size());
    if (generation < kept)
        return history_[static_cast<std::size_t>(generation)];
    // Lookup starts at From + 1 because the changed count of From compares with a grid before the
    // repeat. With From 10 and Period 4, generation 20 maps to 11 + 9 % 4 = 12, two periods
    // earlier.
    if (repeat_ && generation > repeat_->From && repeat_->From + repeat_->Period < kept)
        return history_[static_cast<std::size_t>(repeat_->From + 1 + (generation - repeat_->From - 1) % repeat_->Period)];
    return std::nullopt;
}

const CellGrid& Study::Grid()
{
    if (gridAt_ != generation_) {
        stepper_->CopyTo(*grid_);
        gridAt_ = generation_;
    }
    return *grid_;
}

const std::uint8_t* Study::Picture()
{
    if (pictureAt_ == generation_ && gridAt_ == generation_)
        return picture_.data();
    *shown_ = Grid();
    RenderAndCommit(*shown_, *drawn_, palette_, surface_);
    std::uint8_t* pixel = picture_.data();
    // Four bytes per colour fill the buffer sized in the constructor: 640 * 480 * 4 = 1,228,800
    // bytes.
    for (const Colour colour : surface_.BackBuffer) {
        *pixel++ = static_cast<std::uint8_t>(RedOf(colour));
        *pixel++ = static_cast<std::uint8_t>(GreenOf(colour));
        *pixel++ = static_cast<std::uint8_t>(BlueOf(colour));
        *pixel++ = 255;
    }
    pictureAt_ = generation_;
    return picture_.data();
}

bool Study::CensusText(std::int64_t mostLines, std::string& text, std::string& error)
{
    // Generations 0 to N take N + 1 lines, the header not counted: with mostLines 1000, generation
    // 999 passes and 1000 is refused, leaving text untouched.
    if (generation_ >= mostLines) {
        error = "the census of " + std::to_string(generation_ + 1) + " generations is more than the page writes ("
            + std::to_string(mostLines) + " lines); langton-sim --census writes any";
        return false;
    }
    text.clear();
    CensusTable table(AppendTo(text));
    if (!table.WriteHeader(error))
        return false;
    // RunColony leaves its final grid in its argument, so it gets a copy of start_.
    auto grid = std::make_unique<CellGrid>(*start_);
    ScreenSurface surface;
    OpenOffscreenSurface(surface, PictureWidth, PictureHeight);
    ColonyRecording recording;
    recording.Census = &table;
    std::optional<GridRepeat> repeat;
    const bool run = RunColony(*grid, rules_, palette_, surface, generation_, recording, {}, repeat, error);
    CloseScreenSurface(surface);
    // The last lines may still be in the table's buffer; without the flush text would lack them.
    return run && table.Flush(error);
}

bool Study::PictureFile(std::string& bytes, std::string& error)
{
    bytes.clear();
    if (generation_ > 0) {
        Picture();
        return WritePng(surface_, AppendTo(bytes), error);
    }
    ScreenSurface black;
    OpenOffscreenSurface(black, PictureWidth, PictureHeight);
    const bool written = WritePng(black, AppendTo(bytes), error);
    CloseScreenSurface(black);
    return written;
}

// Frames fall on multiples of every: last 10 and every 3 give generations 3, 6 and 9. every must
// not be 0, since RunColony takes remainders by it. After a failure bytes may hold a partial file.
bool Study::AnimationFile(std::int64_t last, std::int64_t every, int delay,
                          const std::function<void(std::int64_t done)>& progress, std::string& bytes,
                          std::string& error)
{
    bytes.clear();
    GifAnimation animation;
    if (!animation.Begin(AppendTo(bytes), PictureWidth, PictureHeight, palette_, delay, error))
        return false;
    auto grid = std::make_unique<CellGrid>(*start_);
    ScreenSurface surface;
    OpenOffscreenSurface(surface, PictureWidth, PictureHeight);
    ColonyRecording recording;
    recording.Animation = [&animation](const ScreenSurface& frame, std::string& frameError) {
        return animation.AddFrame(frame, frameError);
    };
    recording.Every = every;
    std::optional<GridRepeat> repeat;
    const bool run = RunColony(*grid, rules_, palette_, surface, last, recording, progress, repeat, error);
    CloseScreenSurface(surface);
    return run && animation.Finish(error);
}
