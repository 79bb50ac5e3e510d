#include "RepeatSearch.h"

#include <cstdint>

#include "automaton/MixBits.h"
#include "automaton/TransitionStep.h"

namespace {

// One generation on, in place; spare is all 0 before and after.
void StepGrid(std::unique_ptr<CellGrid>& grid, std::unique_ptr<CellGrid>& spare, const RuleTable& rules)
{
    ComputeGeneration(*grid, rules, *spare);
    std::swap(grid, spare);
    spare->Cells.fill(0);
}

std::vector<std::uint64_t> GridHashWeights()
{
    std::vector<std::uint64_t> weights(GridCellCount);
    for (std::size_t cell = 0; cell < GridCellCount; ++cell)
        weights[cell] = MixBits(cell + 1) | 1; // odd: a change of one cell always changes the hash
    return weights;
}

// A sum over the cells of a weight times the state: equal grids have equal hashes.
std::uint64_t GridHash(const CellGrid& grid, const std::vector<std::uint64_t>& weights)
{
    std::uint64_t hash = 0;
    for (std::size_t cell = 0; cell < GridCellCount; ++cell)
        hash += weights[cell] * static_cast<std::uint64_t>(static_cast<std::int64_t>(grid.Cells[cell]));
    return hash;
}

} // namespace

RepeatSearch::RepeatSearch(const CellGrid& seed, const RuleTable& rules, std::int64_t remembered)
    : seed_(std::make_unique<CellGrid>(seed))
    , rules_(rules)
    , remembered_(remembered > 0 ? remembered : 1)
    , weights_(GridHashWeights())
{
}

// Taken one step at a time, as the run itself is: the comparison that confirms a repeat depends on no
// other way of computing generations.
std::unique_ptr<CellGrid> RepeatSearch::GridOf(std::int64_t generation) const
{
    auto grid = std::make_unique<CellGrid>(*seed_);
    auto spare = std::make_unique<CellGrid>();
    for (std::int64_t done = 0; done < generation; ++done)
        StepGrid(grid, spare, rules_);
    return grid;
}

// The repeat of this period begins at the first generation whose grid returns after it. Only called once
// the anchor's generation is known to be no later than that.
GridRepeat RepeatSearch::FirstRepeatFromAnchor(std::int64_t period) const
{
    auto early = std::make_unique<CellGrid>(*anchor_);
    auto late = std::make_unique<CellGrid>(*anchor_);
    auto spare = std::make_unique<CellGrid>();
    for (std::int64_t done = 0; done < period; ++done)
        StepGrid(late, spare, rules_);
    std::int64_t from = remembered_;
    while (early->Cells != late->Cells) {
        StepGrid(early, spare, rules_);
        StepGrid(late, spare, rules_);
        ++from;
    }
    return { from, period };
}

bool RepeatSearch::Observe(std::int64_t generation, const CellGrid& grid)
{
    if (found_)
        return false;
    const std::uint64_t hash = GridHash(grid, weights_);

    // Every earlier generation with this hash that is remembered; the grids before the first repeat are
    // all different, so at most one of them is equal, and it is the first.
    std::vector<std::int64_t> candidates;
    if (const auto first = firstWithHash_.find(hash); first != firstWithHash_.end())
        candidates.push_back(first->second);
    for (auto [at, end] = collisions_.equal_range(hash); at != end; ++at)
        candidates.push_back(at->second);
    for (const std::int64_t earlier : candidates)
        if (GridOf(earlier)->Cells == grid.Cells) {
            found_ = GridRepeat { earlier, generation - earlier };
            return true;
        }

    if (generation < remembered_) {
        if (candidates.empty())
            firstWithHash_.emplace(hash, generation);
        else
            collisions_.emplace(hash, generation);
        return false;
    }

    // Not remembered: a repeat from a generation this late can only be caught by returning to a grid
    // kept, once that grid lies within the repeat and the interval is at least the period.
    if (generation == remembered_) {
        anchor_ = std::make_unique<CellGrid>(grid);
        kept_ = std::make_unique<CellGrid>(grid);
        keptAt_ = generation;
        keptHash_ = hash;
        interval_ = remembered_;
        return false;
    }
    if (hash == keptHash_ && grid.Cells == kept_->Cells) {
        // The kept grid lies within the repeat (it came back), so its first return is the period, and
        // the repeat begins no earlier than the anchor (otherwise a remembered hash had caught it).
        found_ = FirstRepeatFromAnchor(generation - keptAt_);
        return true;
    }
    if (generation - keptAt_ == interval_) {
        *kept_ = grid;
        keptAt_ = generation;
        keptHash_ = hash;
        interval_ = interval_ <= INT64_MAX / 2 ? interval_ * 2 : interval_;
    }
    return false;
}

void RepeatSearch::Settle(std::int64_t lastGeneration, const CellGrid& lastGrid)
{
    // Up to the remembered generations, Observe has missed nothing.
    if (found_ || lastGeneration <= remembered_)
        return;
    // A repeat it missed begins after the anchor and ends by the last generation, so the last grid lies
    // within it and comes back within lastGeneration - anchor generations.
    const std::uint64_t lastHash = GridHash(lastGrid, weights_);
    auto grid = std::make_unique<CellGrid>(lastGrid);
    auto spare = std::make_unique<CellGrid>();
    for (std::int64_t period = 1; period <= lastGeneration - remembered_; ++period) {
        StepGrid(grid, spare, rules_);
        if (GridHash(*grid, weights_) == lastHash && grid->Cells == lastGrid.Cells) {
            const GridRepeat repeat = FirstRepeatFromAnchor(period);
            if (repeat.From <= lastGeneration - repeat.Period)
                found_ = repeat;
            return;
        }
    }
}
