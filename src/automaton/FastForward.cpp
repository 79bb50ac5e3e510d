#include "automaton/FastForward.h"

#include <array>
#include <bit>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "automaton/TransitionStep.h"

namespace {

// One bit per cell, bit i for CellGrid::Cells[i], with zero words on both sides so that shifting by a
// row stays in range.
constexpr std::size_t WordBits = 64;
constexpr std::size_t CellWords = (GridCellCount + WordBits - 1) / WordBits;
constexpr std::size_t GuardWords = GridWidth / WordBits + 2;
using CellBits = std::array<std::uint64_t, CellWords + 2 * GuardWords>;

void SetBit(CellBits& bits, std::size_t cell, bool value)
{
    bits[GuardWords + cell / WordBits] |= std::uint64_t { value } << (cell % WordBits);
}

CellBits InteriorCells()
{
    CellBits bits {};
    for (int y = 1; y < GridHeight - 1; ++y)
        for (int x = 1; x < GridWidth - 1; ++x)
            SetBit(bits, CellGrid::Index(x, y), true);
    return bits;
}

// The cells that changed, and those next to them: bit i is set when bit i, i - 1, i + 1, i - GridWidth
// or i + GridWidth is set in changed.
std::uint64_t Neighbourhood(const CellBits& changed, std::size_t word)
{
    constexpr std::size_t rowWords = GridWidth / WordBits; // GridWidth = rowWords * 64 + rowBits
    constexpr unsigned rowBits = GridWidth % WordBits;
    static_assert(rowBits > 0 && rowBits < WordBits);
    const std::uint64_t* c = changed.data();
    return c[word] | (c[word] << 1) | (c[word - 1] >> 63) | (c[word] >> 1) | (c[word + 1] << 63)
        | (c[word - rowWords] << rowBits) | (c[word - rowWords - 1] >> (WordBits - rowBits))
        | (c[word + rowWords] >> rowBits) | (c[word + rowWords + 1] << (WordBits - rowBits));
}

constexpr std::uint64_t Mix(std::uint64_t value)
{
    // The SplitMix64 finaliser: every input bit affects every output bit.
    value ^= value >> 30;
    value *= 0xBF58476D1CE4E5B9u;
    value ^= value >> 27;
    value *= 0x94D049BB133111EBu;
    value ^= value >> 31;
    return value;
}

// The grid's hash is the sum of a weight per cell times its state, over all cells and modulo 2^64, so a
// change of one cell updates it with one multiplication, and an unchanged cell adds nothing. Looking the
// weights up is quicker than mixing them afresh.
std::vector<std::uint64_t> CellWeights()
{
    std::vector<std::uint64_t> weights(GridCellCount);
    for (std::size_t cell = 0; cell < GridCellCount; ++cell)
        // Odd, so that no change of a single cell leaves the hash as it was.
        weights[cell] = Mix(cell + 1) | 1;
    return weights;
}

std::uint64_t StateValue(CellState state)
{
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(state));
}

// A cell's next state depends only on itself and its four neighbours, so a cell none of which changed in
// the last generation keeps its state. The stepper recomputes only the cells next to a change.
struct ChangeStepper {
    CellGrid& Grid;
    const RuleTable& Rules;
    CellBits Changed {}; // in the last generation
    bool AnyChanged = false;
    CellBits Interior = InteriorCells();
    std::vector<std::int32_t> Candidates = std::vector<std::int32_t>(GridCellCount);
    std::vector<CellState> States = std::vector<CellState>(GridCellCount);
    std::vector<std::uint64_t> Weights = CellWeights();
    std::uint64_t Hash = 0;

    ChangeStepper(CellGrid& grid, const RuleTable& rules);
    void Step();
};

ChangeStepper::ChangeStepper(CellGrid& grid, const RuleTable& rules)
    : Grid(grid)
    , Rules(rules)
{
    // The first generation is computed whole: nothing is known yet about what changed before it.
    auto next = std::make_unique<CellGrid>();
    ComputeGeneration(Grid, Rules, *next);
    for (std::size_t cell = 0; cell < GridCellCount; ++cell) {
        const bool changed = next->Cells[cell] != Grid.Cells[cell];
        SetBit(Changed, cell, changed);
        AnyChanged |= changed;
        Hash += Weights[cell] * StateValue(next->Cells[cell]);
    }
    Grid = *next;
}

void ChangeStepper::Step()
{
    std::size_t count = 0;
    for (std::size_t word = GuardWords; word < GuardWords + CellWords; ++word)
        for (std::uint64_t bits = Neighbourhood(Changed, word) & Interior[word]; bits != 0; bits &= bits - 1)
            Candidates[count++] = static_cast<std::int32_t>(
                (word - GuardWords) * WordBits + static_cast<std::size_t>(std::countr_zero(bits)));

    // Every candidate is computed from the old grid before any of them is written.
    ComputeCells(Grid, Rules, std::span(Candidates.data(), count), std::span(States.data(), count));

    // Written without branches: about a third of the candidates change, at random.
    Changed.fill(0);
    bool anyChanged = false;
    std::uint64_t hash = Hash;
    for (std::size_t i = 0; i < count; ++i) {
        const auto cell = static_cast<std::size_t>(Candidates[i]);
        CellState& state = Grid.Cells[cell];
        const bool changed = States[i] != state;
        hash += Weights[cell] * (StateValue(States[i]) - StateValue(state));
        SetBit(Changed, cell, changed);
        anyChanged |= changed;
        state = States[i];
    }
    AnyChanged = anyChanged;
    Hash = hash;
}

// Long enough for any repeat a sensible table makes; a bound keeps memory in check on tables that never
// repeat.
constexpr std::size_t MaxRememberedHashes = std::size_t { 1 } << 18;
constexpr std::int64_t ProgressInterval = 1024;

} // namespace

FastForwardReport FastForward(CellGrid& currentGrid, const RuleTable& rules, std::int64_t generations,
                              const std::function<void(std::int64_t done)>& progress)
{
    FastForwardReport report;
    if (generations <= 0)
        return report;

    ChangeStepper stepper(currentGrid, rules);
    std::int64_t done = 1;

    // A repeated hash is only a hint: the grid is copied and compared whole one period later, and only a
    // confirmed repeat lets whole periods be skipped. The step depends on nothing but the grid, so a grid
    // that came back once comes back every period from then on.
    std::unordered_map<std::uint64_t, std::int64_t> seenAt;
    std::unique_ptr<CellGrid> candidate;
    std::int64_t confirmAt = 0;
    std::int64_t period = 0;
    bool searching = true;
    seenAt.emplace(stepper.Hash, done);

    while (done < generations) {
        if (!stepper.AnyChanged) {
            // Nothing changed, so nothing ever will.
            report = { done - 1, 1 };
            done = generations;
            break;
        }
        stepper.Step();
        ++done;

        if (confirmAt == done) {
            confirmAt = 0;
            if (candidate->Cells == currentGrid.Cells) {
                report = { done - period, period };
                done += (generations - done) / period * period;
                searching = false;
            }
        } else if (searching && confirmAt == 0) {
            const auto [seen, isNew] = seenAt.try_emplace(stepper.Hash, done);
            if (!isNew) {
                period = done - seen->second;
                seen->second = done;
                if (generations - done >= period) {
                    if (!candidate)
                        candidate = std::make_unique<CellGrid>();
                    *candidate = currentGrid;
                    confirmAt = done + period;
                }
            } else if (seenAt.size() > MaxRememberedHashes) {
                seenAt.clear();
            }
        }

        if (progress && done % ProgressInterval == 0)
            progress(done);
    }
    if (progress)
        progress(done);
    return report;
}
