#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "KernelPaths.h"
#include "ProgramLoop.h"
#include "SanitizedBuild.h"
#include "TestTables.h"
#include "automaton/CellGrid.h"
#include "automaton/LiveStep.h"
#include "automaton/RuleTable.h"
#include "display/RenderPass.h"

namespace {

class LiveStepPaths : public KernelPaths { };

// The live loop, with the step that follows changes and the pass that goes with each of its results, beside
// the loop that computes and draws every cell: after every generation both must hold the same grids and
// the same picture, and where the generation differs from the one before must be what the step noted.
TEST_P(LiveStepPaths, EveryGenerationIsTheWholeStepsOwn)
{
    struct Case {
        const char* Name;
        RuleTable Rules;
        int Start; // 0: the seed loop; otherwise a random field of that many states
        std::int64_t Generations;
        bool OddStates = false; // cells in states outside 0..7 put in the field
        bool Turmoil = false; // much of the field changes at some point
    };
    const Case cases[] = {
        { "Langton's colony, growing and full", LangtonsTable(), 0, SanitizedBuild ? 1500 : 5000 },
        { "new states 8, 9 and negatives", OddTable(), 0, 300, true },
        { "turmoil dying down", RotationClassTable(1, 4, 35), 4, 80, false, true },
        { "flaring up into turmoil", ChaoticTable(), 0, 170, false, true },
        { "the seed loop under an empty table", RuleTable {}, 0, 3 },
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Name);
        ProgramLoop whole;
        ProgramLoop live;
        if (item.Start == 0)
            PlaceSeed(*whole.Current);
        else
            FillRandomly(*whole.Current, 1, item.Start);
        if (item.OddStates) {
            whole.Current->At(122, 104) = 8; // odd states in the colony's way, and one out of it
            whole.Current->At(126, 112) = -1;
            whole.Current->At(250, 150) = -1;
        }
        *live.Current = *whole.Current;
        auto history = std::make_unique<StepHistory>();
        std::vector<int> changes;
        bool wholeSteps = false, changeSteps = false;
        for (std::int64_t generation = 1; generation <= item.Generations; ++generation) {
            const auto before = std::make_unique<CellGrid>(*whole.Current);
            whole.RunTo(item.Rules, generation);
            ComputeGenerationNearChanges(*history, *live.Current, item.Rules, *live.Next);
            std::vector<std::int32_t> differing;
            for (std::size_t cell = 0; cell < GridCellCount; ++cell) {
                const bool noted = (history->Changed()[GuardWords + cell / WordBits] >> (cell % WordBits)) & 1;
                const bool differs = whole.Current->Cells[cell] != before->Cells[cell];
                if (noted != differs) {
                    FAIL() << "cell " << cell << " noted wrongly at generation " << generation;
                }
                if (differs)
                    differing.push_back(static_cast<std::int32_t>(cell));
            }
            if (history->WholeGeneration) {
                wholeSteps = true;
                RenderAndCommit(*live.Next, *live.Current, live.Colours, live.Surface);
            } else {
                changeSteps = true;
                ASSERT_EQ(history->ChangedCells, differing) << "generation " << generation;
                RenderAndCommitChanges(*live.Next, *live.Current, history->ChangedCells, live.Colours,
                                       live.Surface);
            }
            changes.push_back(static_cast<int>(differing.size()));
            ASSERT_EQ(Differences(*live.Current, *whole.Current), 0) << "generation " << generation;
            ASSERT_EQ(live.Next->Cells, whole.Next->Cells) << "generation " << generation; // all 0
            ASSERT_TRUE(live.Surface.BackBuffer == whole.Surface.BackBuffer) << "generation " << generation;
        }
        EXPECT_TRUE(wholeSteps);
        EXPECT_TRUE(changeSteps);
        if (item.Generations > 60) {
            // Otherwise the case would not go over between the two ways of stepping.
            const auto [fewest, most] = std::minmax_element(changes.begin() + 1, changes.end());
            EXPECT_LT(*fewest, GridCellCount / 20);
            if (item.Turmoil) {
                EXPECT_GT(*most, GridCellCount / 5);
            }
        }
    }
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Kernels, LiveStepPaths, ::testing::Values(false, true), KernelName);
