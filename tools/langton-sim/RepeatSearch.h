// RepeatSearch.h: the first generation that the grid returns to, and how long it takes to return.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "automaton/CellGrid.h"
#include "automaton/FastForward.h"
#include "automaton/RuleTable.h"

// The grid of generation From + Period equals that of From, and no two earlier generations are equal.
// Since the next grid depends on the grid alone, every generation from From on repeats with Period.
struct GridRepeat {
    std::int64_t From = 0;
    std::int64_t Period = 0;

    bool operator==(const GridRepeat&) const = default;
};

// "the grid repeats from generation S with period P", or "no repeat within N generations", and a line
// end: what a run of that many generations says of its first repeat.
std::string RepeatLine(const std::optional<GridRepeat>& repeat, std::int64_t generations);

// Watches a run one generation at a time. A grid whose hash an earlier generation had is compared
// with that generation's grid, recomputed from the nearest grid kept on the way, so the repeat found is
// exact and the first. The hashes of the first generations are remembered, up to a bound that keeps
// memory in check; past it, a grid kept now and then (at doubling intervals) catches a repeat that
// starts later.
class RepeatSearch {
public:
    static constexpr std::int64_t DefaultRemembered = std::int64_t { 1 } << 18;

    // hashMask, for tests: only the hash bits it keeps are compared, so that different grids meet.
    RepeatSearch(const RuleTable& rules, std::int64_t remembered = DefaultRemembered,
                 std::uint64_t hashMask = ~std::uint64_t { 0 });

    // Called with the run at generations 0, 1, 2 and so on, each once and in turn. True when the grid
    // of this generation settles the first repeat, which Found() then gives.
    bool Observe(const GenerationStepper& run);

    // After the last generation was observed without a repeat found, looks among the generations too
    // late to be remembered for a repeat within the run. This may compute as many generations again.
    void Settle(const GenerationStepper& run);

    const std::optional<GridRepeat>& Found() const { return found_; }

private:
    std::uint64_t HashOf(const GenerationStepper& run) const { return run.Hash() & hashMask_; }
    std::optional<std::int64_t> EarlierWithGrid(std::vector<std::int64_t> candidates, const CellGrid& grid);
    void KeepOnTheWay(const GenerationStepper& run);
    GridRepeat FirstRepeatFromAnchor(std::int64_t period) const;

    const RuleTable& rules_;
    std::int64_t remembered_;
    std::uint64_t hashMask_;
    std::unordered_map<std::uint64_t, std::int64_t> firstWithHash_;
    // Later generations with the hash of an earlier, different grid: kept so that they are tried too.
    std::unordered_multimap<std::uint64_t, std::int64_t> collisions_;
    // Grids of the remembered generations, every interval_ of them, to recompute any one from: a byte a
    // cell when every state fits in one, which is a quarter of the memory.
    struct KeptGrid {
        std::int64_t Generation = 0;
        std::vector<std::uint8_t> Bytes;
        std::unique_ptr<CellGrid> Whole;
    };
    std::vector<KeptGrid> onTheWay_;
    std::unique_ptr<CellGrid> scratch_ = std::make_unique<CellGrid>();
    std::int64_t onTheWayInterval_;
    // Past the remembered generations: the grid of the first one not remembered, and the one kept to
    // be returned to.
    std::unique_ptr<CellGrid> anchor_;
    std::unique_ptr<CellGrid> kept_;
    std::int64_t keptAt_ = 0;
    std::uint64_t keptHash_ = 0;
    std::int64_t interval_ = 0;
    std::optional<GridRepeat> found_;
};
