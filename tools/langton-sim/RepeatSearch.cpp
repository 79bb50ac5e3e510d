#include "RepeatSearch.h"

#include <algorithm>
#include <cstdint>

namespace {

// At most this many grids are kept on the way, 64 kB each (a quarter of a megabyte where states do not
// fit in bytes); past that, every other one is let go and the interval doubles. The first interval,
// 256 generations with the usual memory, weighs the cost of keeping a grid (a few steps' worth) against
// that of stepping on from one (half an interval, on average).
constexpr std::size_t MostKeptOnTheWay = 32;

std::unique_ptr<CellGrid> GridNow(const GenerationStepper& run)
{
    auto grid = std::make_unique<CellGrid>();
    run.CopyTo(*grid);
    return grid;
}

bool SameGrid(const GenerationStepper& run, const CellGrid& grid)
{
    return GridNow(run)->Cells == grid.Cells;
}

} // namespace

RepeatSearch::RepeatSearch(const RuleTable& rules, std::int64_t remembered, std::uint64_t hashMask)
    : rules_(rules)
    , remembered_(remembered > 0 ? remembered : 1)
    , hashMask_(hashMask)
    , onTheWayInterval_(std::clamp<std::int64_t>(remembered_ / 1024, 1, 256))
{
}

void RepeatSearch::KeepOnTheWay(const GenerationStepper& run)
{
    const std::int64_t generation = run.Generation();
    if (generation % onTheWayInterval_ != 0)
        return;
    KeptGrid& kept = onTheWay_.emplace_back();
    kept.Generation = generation;
    run.CopyTo(*scratch_);
    kept.Bytes.resize(GridCellCount);
    std::uint32_t all = 0;
    for (std::size_t cell = 0; cell < GridCellCount; ++cell) {
        const auto state = static_cast<std::uint32_t>(scratch_->Cells[cell]);
        all |= state;
        kept.Bytes[cell] = static_cast<std::uint8_t>(state);
    }
    if (all > 255) {
        kept.Bytes.clear();
        kept.Bytes.shrink_to_fit();
        kept.Whole = std::make_unique<CellGrid>(*scratch_);
    }
    if (onTheWay_.size() <= MostKeptOnTheWay)
        return;
    onTheWayInterval_ *= 2;
    std::erase_if(onTheWay_,
                  [this](const KeptGrid& grid) { return grid.Generation % onTheWayInterval_ != 0; });
}

// The one of these earlier generations whose grid is this, if any: each recomputed from the latest grid
// kept on the way no later than it, or stepped on from the one before.
std::optional<std::int64_t> RepeatSearch::EarlierWithGrid(std::vector<std::int64_t> candidates,
                                                          const CellGrid& grid)
{
    std::sort(candidates.begin(), candidates.end());
    std::unique_ptr<GenerationStepper> stepper;
    std::int64_t start = 0; // the generation the stepper began at
    for (const std::int64_t candidate : candidates) {
        const auto after = std::upper_bound(
            onTheWay_.begin(), onTheWay_.end(), candidate,
            [](std::int64_t wanted, const KeptGrid& kept) { return wanted < kept.Generation; });
        const KeptGrid& kept = *(after - 1); // generation 0 is always kept
        // A new stepper costs about as much as a few dozen steps.
        if (!stepper || stepper->Generation() + start + 32 < kept.Generation) {
            if (kept.Whole)
                *scratch_ = *kept.Whole;
            else
                std::copy(kept.Bytes.begin(), kept.Bytes.end(), scratch_->Cells.begin());
            stepper = std::make_unique<GenerationStepper>(*scratch_, rules_);
            start = kept.Generation;
        }
        while (stepper->Generation() + start < candidate)
            stepper->Step();
        stepper->CopyTo(*scratch_);
        if (scratch_->Cells == grid.Cells)
            return candidate;
    }
    return std::nullopt;
}

// The repeat of this period begins at the first generation whose grid returns after it. Only called once
// the anchor's generation is known to be no later than that.
GridRepeat RepeatSearch::FirstRepeatFromAnchor(std::int64_t period) const
{
    // Two steppers from the same grid hash alike, so only grids of equal hashes are compared.
    GenerationStepper early(*anchor_, rules_);
    GenerationStepper late(*anchor_, rules_);
    for (std::int64_t done = 0; done < period; ++done)
        late.Step();
    std::int64_t from = remembered_;
    while (HashOf(early) != HashOf(late) || GridNow(early)->Cells != GridNow(late)->Cells) {
        early.Step();
        late.Step();
        ++from;
    }
    return { from, period };
}

bool RepeatSearch::Observe(const GenerationStepper& run)
{
    if (found_)
        return false;
    const std::int64_t generation = run.Generation();
    const std::uint64_t hash = HashOf(run);

    // Every earlier generation with this hash that is remembered; the grids before the first repeat are
    // all different, so at most one of them is equal, and it is the first.
    std::vector<std::int64_t> candidates;
    if (const auto first = firstWithHash_.find(hash); first != firstWithHash_.end())
        candidates.push_back(first->second);
    for (auto [at, end] = collisions_.equal_range(hash); at != end; ++at)
        candidates.push_back(at->second);
    if (!candidates.empty())
        if (const auto earlier = EarlierWithGrid(candidates, *GridNow(run))) {
            found_ = GridRepeat { *earlier, generation - *earlier };
            return true;
        }

    if (generation < remembered_) {
        if (candidates.empty())
            firstWithHash_.emplace(hash, generation);
        else
            collisions_.emplace(hash, generation);
        KeepOnTheWay(run);
        return false;
    }

    // Not remembered: a repeat from a generation this late can only be caught by returning to a grid
    // kept, once that grid lies within the repeat and the interval is at least the period.
    if (generation == remembered_) {
        anchor_ = GridNow(run);
        kept_ = std::make_unique<CellGrid>(*anchor_);
        keptAt_ = generation;
        keptHash_ = hash;
        interval_ = remembered_;
        return false;
    }
    if (hash == keptHash_ && SameGrid(run, *kept_)) {
        // The kept grid lies within the repeat (it came back), so its first return is the period, and
        // the repeat begins no earlier than the anchor (otherwise a remembered hash had caught it).
        found_ = FirstRepeatFromAnchor(generation - keptAt_);
        return true;
    }
    if (generation - keptAt_ == interval_) {
        run.CopyTo(*kept_);
        keptAt_ = generation;
        keptHash_ = hash;
        interval_ = interval_ <= INT64_MAX / 2 ? interval_ * 2 : interval_;
    }
    return false;
}

void RepeatSearch::Settle(const GenerationStepper& run)
{
    // Up to the remembered generations, Observe has missed nothing.
    const std::int64_t lastGeneration = run.Generation();
    if (found_ || lastGeneration <= remembered_)
        return;
    // A repeat it missed begins after the anchor and ends by the last generation, so the last grid lies
    // within it and comes back within lastGeneration - anchor generations.
    const auto lastGrid = GridNow(run);
    GenerationStepper stepper(*lastGrid, rules_);
    const std::uint64_t lastHash = HashOf(stepper);
    for (std::int64_t period = 1; period <= lastGeneration - remembered_; ++period) {
        stepper.Step();
        if (HashOf(stepper) == lastHash && SameGrid(stepper, *lastGrid)) {
            const GridRepeat repeat = FirstRepeatFromAnchor(period);
            if (repeat.From <= lastGeneration - repeat.Period)
                found_ = repeat;
            return;
        }
    }
}

std::string RepeatLine(const std::optional<GridRepeat>& repeat, std::int64_t generations)
{
    if (repeat)
        return "the grid repeats from generation " + std::to_string(repeat->From) + " with period "
            + std::to_string(repeat->Period) + "\n";
    return "no repeat within " + std::to_string(generations)
        + (generations == 1 ? " generation\n" : " generations\n");
}
