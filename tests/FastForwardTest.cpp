#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ProgramLoop.h"
#include "SanitizedBuild.h"
#include "TestTables.h"
#include "automaton/CellGrid.h"
#include "automaton/FastForward.h"
#include "automaton/KernelChoice.h"
#include "automaton/RuleTable.h"
#include "automaton/TransitionStep.h"
#include "display/RenderPass.h"
#include "display/ScreenSurface.h"

#include "KernelPaths.h"

namespace {

class FastForwardPaths : public KernelPaths { };

std::unique_ptr<CellGrid> FastForwarded(const CellGrid& start, const RuleTable& rules,
                                        std::int64_t generations, FastForwardReport* report = nullptr)
{
    auto grid = std::make_unique<CellGrid>(start);
    const FastForwardReport result = FastForward(*grid, rules, generations);
    if (report != nullptr)
        *report = result;
    return grid;
}

TEST_P(FastForwardPaths, MatchesTheLoopOnLangtonsColonyThroughItsRepeat)
{
    // The colony fills the field and, from about generation 4,500 on, repeats every 28 generations;
    // 4,700 lies beyond the point where that repeat is found and confirmed, so whole periods are skipped.
    const RuleTable rules = LangtonsTable();
    auto seed = std::make_unique<CellGrid>();
    PlaceSeed(*seed);
    ProgramLoop reference;
    PlaceSeed(*reference.Current);
    for (const std::int64_t generations : { 0, 1, 2, 3, 200, 3000, 4600, 4700 }) {
        if (SanitizedBuild && generations > 200)
            break; // short repeats are skipped under the sanitizers too, in SkipsAheadOverShortRepeats
        reference.RunTo(rules, generations);
        FastForwardReport report;
        const auto grid = FastForwarded(*seed, rules, generations, &report);
        ASSERT_EQ(Differences(*grid, *reference.Current), 0) << "generation " << generations;
        if (generations >= 4600) {
            EXPECT_EQ(report.Period, 28) << "generation " << generations;
        }
    }
}

TEST_P(FastForwardPaths, MatchesTheLiteralScan)
{
    const RuleTable rules = LangtonsTable();
    ProgramLoop reference;
    PlaceSeed(*reference.Current);
    auto seed = std::make_unique<CellGrid>(*reference.Current);
    for (const std::int64_t generations : { 1, 5, 40 }) {
        reference.RunTo(rules, generations, true);
        EXPECT_EQ(Differences(*FastForwarded(*seed, rules, generations), *reference.Current), 0)
            << "generation " << generations;
    }
}

TEST_P(FastForwardPaths, MatchesTheLoopOnOddTables)
{
    struct TableCase {
        const char* Name;
        RuleTable Rules;
        bool MakesOddStates = false;
    };
    const TableCase cases[] = {
        { "new states 8, 9 and negatives", OddTable(), true },
        { "empty table", RuleTable {} },
        { "empty neighbourhood becomes 3", TableOf({ 3, 20002, 30001 }) },
        { "first entry wins", TableOf({ 12, 13, 20000, 200015, 200007 }) },
    };
    for (const TableCase& item : cases) {
        SCOPED_TRACE(item.Name);
        ProgramLoop reference;
        PlaceSeed(*reference.Current);
        // Odd states in the colony's way, and one out of it.
        reference.Current->At(122, 104) = 8;
        reference.Current->At(104, 124) = 9;
        reference.Current->At(126, 112) = -1;
        reference.Current->At(250, 150) = -1;
        auto start = std::make_unique<CellGrid>(*reference.Current);
        for (const std::int64_t generations : { 1, 2, 3, 10, 60, 150 }) {
            reference.RunTo(item.Rules, generations);
            ASSERT_EQ(Differences(*FastForwarded(*start, item.Rules, generations), *reference.Current), 0)
                << "generation " << generations;
        }
        if (item.MakesOddStates) {
            // Otherwise the case would not test what it says.
            const auto& cells = reference.Current->Cells;
            EXPECT_TRUE(std::any_of(cells.begin(), cells.end(), [](CellState state) { return state > 7; }));
            EXPECT_TRUE(std::any_of(cells.begin(), cells.end(), [](CellState state) { return state < 0; }));
        }
    }
}

TEST_P(FastForwardPaths, SkipsAheadOverShortRepeats)
{
    // A lone cell blinks 1, 2, 1, ... (period 2); on the empty table everything dies and stays dead.
    const RuleTable blinker = TableOf({ 100002, 200001 });
    auto grid = std::make_unique<CellGrid>();
    grid->At(50, 50) = 1;
    grid->At(319, 199) = 2;
    ProgramLoop reference;
    *reference.Current = *grid;
    reference.RunTo(blinker, 7);
    FastForwardReport report;
    EXPECT_EQ(Differences(*FastForwarded(*grid, blinker, 1'000'000'000'000'001, &report), *reference.Current),
              0);
    EXPECT_EQ(report.Period, 2);
    reference.RunTo(blinker, 8);
    EXPECT_EQ(Differences(*FastForwarded(*grid, blinker, 1'000'000'000'000'000), *reference.Current), 0);

    PlaceSeed(*grid);
    const auto dead = FastForwarded(*grid, RuleTable {}, 1'000'000'000'000, &report);
    EXPECT_EQ(dead->Cells, CellGrid {}.Cells);
    EXPECT_EQ(report.Period, 1);
    EXPECT_EQ(report.RepeatFrom, 1);
}

TEST_P(FastForwardPaths, HandsOverFrameCellsOfAHandMadeGrid)
{
    // Frame cells are cleared by the first hand-over; an interior cell that did not change itself must
    // still be recomputed when its frame neighbour did.
    const RuleTable rules = TableOf({ 12, 300073, 300005 });
    auto grid = std::make_unique<CellGrid>();
    grid->At(0, 60) = 7; // (1, 60) holds 3 while its left neighbour is 7, and becomes 5 once it is 0
    grid->At(1, 60) = 3;
    grid->At(0, 50) = 1;    // left of (1, 50): key 1 makes it 2
    grid->At(160, 200) = 1; // below (160, 199): key 1 through the fourth rotation
    grid->At(320, 0) = 7;
    ProgramLoop reference;
    *reference.Current = *grid;
    for (const std::int64_t generations : { 1, 2, 3, 4 }) {
        reference.RunTo(rules, generations);
        EXPECT_EQ(Differences(*FastForwarded(*grid, rules, generations), *reference.Current), 0)
            << "generation " << generations;
    }
    EXPECT_EQ(FastForwarded(*grid, rules, 1)->At(1, 50), 2);
    EXPECT_EQ(FastForwarded(*grid, rules, 2)->At(1, 60), 5);
}

TEST_P(FastForwardPaths, MatchesTheLoopOnRotationClassTables)
{
    // Fields in turmoil, computed whole every generation; busy ones near the point where that starts;
    // quiet ones, and ones that grow or die.
    struct Case {
        const char* Name;
        std::uint64_t Seed;
        int States, KeepPercent;
        bool FromTheSeedLoop = false;
    };
    const Case cases[] = {
        { "turmoil", 4, 4, 35 },      { "busy", 9, 4, 35 },
        { "calm", 6, 4, 30 },         { "turmoil growing from the seed loop", 4, 4, 35, true },
        { "three states", 1, 3, 20 }, { "eight states", 5, 8, 10 },
        { "dying", 1, 4, 35 },
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Name);
        const RuleTable rules = RotationClassTable(item.Seed, item.States, item.KeepPercent);
        ProgramLoop reference;
        if (item.FromTheSeedLoop)
            PlaceSeed(*reference.Current);
        else
            FillRandomly(*reference.Current, item.Seed, item.States);
        const auto start = std::make_unique<CellGrid>(*reference.Current);
        for (const std::int64_t generations : { 1, 2, 3, 10, 100, 300 }) {
            if (SanitizedBuild && generations > 100)
                break;
            reference.RunTo(rules, generations);
            ASSERT_EQ(Differences(*FastForwarded(*start, rules, generations), *reference.Current), 0)
                << "generation " << generations;
        }
    }
}

TEST_P(FastForwardPaths, GoesOverBetweenChangedCellsAndTheWholeField)
{
    // A field in turmoil that dies down, and one that grows into turmoil from the seed loop: when changes
    // are spread over much of the field, every cell is computed; otherwise only those next to a change.
    // Every grid on the way must be the loop's.
    struct Case {
        const char* Name;
        RuleTable Rules;
        bool FromTheSeedLoop;
        std::int64_t Generations;
    };
    const Case cases[] = { { "dying down", RotationClassTable(1, 4, 35), false, 60 },
                           { "flaring up", ChaoticTable(), true, 170 } };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Name);
        ProgramLoop reference;
        if (item.FromTheSeedLoop)
            PlaceSeed(*reference.Current);
        else
            FillRandomly(*reference.Current, 1, 4);
        const auto start = std::make_unique<CellGrid>(*reference.Current);
        std::vector<int> changes;
        for (std::int64_t generation = 1; generation <= item.Generations; ++generation) {
            const auto before = std::make_unique<CellGrid>(*reference.Current);
            reference.RunTo(item.Rules, generation);
            changes.push_back(Differences(*before, *reference.Current));
            if (generation % 4 == 0 && (!SanitizedBuild || generation % 20 == 0)) {
                ASSERT_EQ(Differences(*FastForwarded(*start, item.Rules, generation), *reference.Current), 0)
                    << "generation " << generation;
            }
        }
        // Otherwise the case would not test what it says.
        const auto [fewest, most] = std::minmax_element(changes.begin(), changes.end());
        EXPECT_LT(*fewest, GridCellCount / 20);
        EXPECT_GT(*most, GridCellCount / 5);
    }
}

TEST_P(FastForwardPaths, FindsNoRepeatInTurmoil)
{
    const RuleTable rules = ChaoticTable();
    ProgramLoop reference;
    FillChaoticField(*reference.Current);
    const auto start = std::make_unique<CellGrid>(*reference.Current);
    const std::int64_t generations = SanitizedBuild ? 100 : 1500;
    reference.RunTo(rules, generations);
    FastForwardReport report;
    EXPECT_EQ(Differences(*FastForwarded(*start, rules, generations, &report), *reference.Current), 0);
    EXPECT_EQ(report.Period, 0);
    EXPECT_EQ(report.RepeatFrom, 0);
}

TEST_P(FastForwardPaths, FindsARepeatWhoseGenerationsAreSteppedBothWays)
{
    // Crosses of five cells: the middle one counts 1, 2, 3, 1, ..., and its four neighbours turn to 7
    // after a 3 next to them, stay 7 after a 1 and are 0 otherwise. From generation 2 the grid repeats
    // every 3 generations, 4,000 cells changing in one step and five times as many in the two others: on
    // the way round the field is computed whole and by changed cells, and the grid's hash must come out
    // the same either way for the repeat to be found.
    const RuleTable rules = TableOf({ 100002, 200003, 300001, 177772, 277773, 377771, 30007, 710007 });
    auto start = std::make_unique<CellGrid>();
    for (int y = 2; y < GridHeight - 1; y += 4)
        for (int x = 2; x < GridWidth - 1; x += 4)
            start->At(x, y) = 1;
    for (const std::int64_t generations : { std::int64_t { 4 }, std::int64_t { 8 }, std::int64_t { 9 },
                                            std::int64_t { 100 }, std::int64_t { 1'000'000'000'001 } }) {
        ProgramLoop reference;
        *reference.Current = *start;
        reference.RunTo(rules, generations < 2 ? generations : 2 + (generations - 2) % 3);
        FastForwardReport report;
        ASSERT_EQ(Differences(*FastForwarded(*start, rules, generations, &report), *reference.Current), 0)
            << "generation " << generations;
        if (generations >= 8) {
            EXPECT_EQ(report.RepeatFrom, 5) << "generation " << generations;
            EXPECT_EQ(report.Period, 3) << "generation " << generations;
        }
    }
}

// FNV-1a over the cells: a hash of the test's own, which two different grids will not share.
std::uint64_t Fingerprint(const CellGrid& grid)
{
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (const CellState state : grid.Cells) {
        hash ^= static_cast<std::uint32_t>(state);
        hash *= 0x100000001B3u;
    }
    return hash;
}

GenerationStepper::StateCounts CountsOf(const CellGrid& grid)
{
    GenerationStepper::StateCounts counts {};
    for (const CellState state : grid.Cells)
        ++counts[state >= 0 && state <= 7 ? static_cast<std::size_t>(state) : 8];
    return counts;
}

TEST_P(FastForwardPaths, GenerationStepperGivesEveryGenerationOfTheLoop)
{
    // Each way of stepping: bytes from the seed, by changed cells and whole (the field flaring up);
    // bytes after a first generation of any states (frame cells and a state 9 on a table of states
    // 0..7); any states throughout. The blinker and the crosses come back to generation 0 itself.
    auto seed = std::make_unique<CellGrid>();
    PlaceSeed(*seed);
    auto handMade = std::make_unique<CellGrid>(*seed);
    handMade->At(0, 104) = 5;
    handMade->At(130, 200) = 3;
    handMade->At(122, 104) = 9;
    auto odd = std::make_unique<CellGrid>(*seed);
    odd->At(122, 104) = 8;
    odd->At(126, 112) = -1;
    auto blinker = std::make_unique<CellGrid>();
    blinker->At(50, 50) = 1;
    blinker->At(319, 199) = 2;
    auto crosses = std::make_unique<CellGrid>();
    for (int y = 2; y < GridHeight - 1; y += 4)
        for (int x = 2; x < GridWidth - 1; x += 4)
            crosses->At(x, y) = 1;
    const struct {
        const char* Name;
        RuleTable Rules;
        const CellGrid& Start;
        std::int64_t Generations;
    } cases[] = {
        { "Langton's colony", LangtonsTable(), *seed, SanitizedBuild ? 60 : 400 },
        { "flaring up", ChaoticTable(), *seed, SanitizedBuild ? 40 : 170 },
        { "a first generation of any states", LangtonsTable(), *handMade, 30 },
        { "any states", OddTable(), *odd, SanitizedBuild ? 20 : 60 },
        { "a blinker of two states", TableOf({ 100002, 200001 }), *blinker, 6 },
        { "a blinker of other states", TableOf({ 100009, 900001 }), *blinker, 6 },
        { "crosses", TableOf({ 100002, 200003, 300001, 177772, 277773, 377771, 30007, 710007 }), *crosses,
          12 },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Name);
        ProgramLoop reference;
        *reference.Current = item.Start;
        GenerationStepper counting(item.Start, item.Rules, true);
        GenerationStepper plain(item.Start, item.Rules);
        // Each grid seen, by a fingerprint of its own, with the stepper's hash for it.
        std::unordered_map<std::uint64_t, std::pair<std::int64_t, std::uint64_t>> seen;
        auto grid = std::make_unique<CellGrid>();
        for (std::int64_t generation = 0; generation <= item.Generations; ++generation) {
            SCOPED_TRACE("generation " + std::to_string(generation));
            auto before = std::make_unique<CellGrid>(*reference.Current);
            reference.RunTo(item.Rules, generation);
            if (generation > 0) {
                counting.Step();
                plain.Step();
            }
            ASSERT_EQ(counting.Generation(), generation);
            counting.CopyTo(*grid);
            ASSERT_EQ(Differences(*grid, *reference.Current), 0);
            plain.CopyTo(*grid);
            ASSERT_EQ(Differences(*grid, *reference.Current), 0);
            EXPECT_EQ(counting.ChangedCount(), Differences(*before, *reference.Current));
            EXPECT_EQ(plain.ChangedCount(), counting.ChangedCount());
            EXPECT_EQ(counting.Counts(), CountsOf(*reference.Current));
            EXPECT_EQ(plain.Hash(), counting.Hash());
            const auto [earlier, isNew]
                = seen.try_emplace(Fingerprint(*reference.Current), generation, counting.Hash());
            if (!isNew) {
                EXPECT_EQ(counting.Hash(), earlier->second.second)
                    << "as generation " << earlier->second.first;
            }
        }
    }
}

TEST(FastForward, KeepsToItsTableWhenTheProgressCallbackStepsWithAnother)
{
    // The step's index is shared per thread; a callback that steps with another table must not change
    // the run's rules, on either stepper.
    for (const RuleTable& rules : { LangtonsTable(), OddTable() }) {
        ProgramLoop reference;
        PlaceSeed(*reference.Current);
        reference.Current->At(122, 104) = 8;
        auto grid = std::make_unique<CellGrid>(*reference.Current);
        reference.RunTo(rules, 2100);
        ProgramLoop other;
        FastForward(*grid, rules, 2100,
                    [&other](std::int64_t) { other.RunTo(TableOf({ 3 }), other.Done + 1); });
        EXPECT_EQ(Differences(*grid, *reference.Current), 0);
    }
}

TEST(FastForward, ReportsProgressUpToTheEnd)
{
    const RuleTable rules = LangtonsTable();
    auto grid = std::make_unique<CellGrid>();
    PlaceSeed(*grid);
    std::vector<std::int64_t> reported;
    FastForward(*grid, rules, 2500, [&reported](std::int64_t done) { reported.push_back(done); });
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 2500);
    for (std::size_t i = 1; i < reported.size(); ++i)
        EXPECT_LE(reported[i - 1], reported[i]);
}

INSTANTIATE_TEST_SUITE_P(Kernels, FastForwardPaths, ::testing::Values(false, true), KernelName);

} // namespace
