// The vector loops of this build (AVX2 or NEON), each held to the portable one on random rows, including
// what only the hash sees: a sum that differs there makes no grid wrong, only repeats harder to find.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "automaton/KernelChoice.h"
#include "automaton/StepKernels.h"

#if LANGTON_VECTOR_KERNELS
namespace {

constexpr int Rows = 3;
constexpr int Trials = 200;

// Rows of states 0..7 as the fast-forward keeps them, a few cells before and after each row readable.
struct ByteRows {
    // The extra KernelCells at each end let a vector load start a little before row 0 or run past
    // the last row and stay inside the allocation.
    std::vector<std::uint8_t> Bytes = std::vector<std::uint8_t>(Rows * ByteStride + 2 * KernelCells);
    std::uint8_t* Row(int y) { return Bytes.data() + KernelCells + y * ByteStride; }
};

// Fills the margins and the gaps between rows too, so a loop that takes in cells beside a row
// meets real states there, not zeros.
void Fill(ByteRows& rows, std::mt19937& random)
{
    std::uniform_int_distribution<int> state(0, 7);
    for (std::uint8_t& byte : rows.Bytes)
        byte = static_cast<std::uint8_t>(state(random));
}

// Every member starts at zero, so elements that a loop should leave alone are equal in both
// results, and a stray write by one of them shows up. The 320 cells of a row are 20 chunks of 16
// or 5 blocks of 64.
struct Results {
    std::array<std::uint16_t, 320> Indices {};
    std::array<std::uint8_t, 320> States {};
    std::array<CellState, GridWidth> Cells {};
    std::array<std::uint8_t, GridWidth> Narrowed {};
    std::uint32_t OrOfCells = 0;
    std::array<unsigned, 20> Differences16 {};
    std::array<std::uint64_t, 5> Differences64 {};
    RowSums Sums {};
    RowSums Changes {};
    bool operator==(const Results&) const = default;
};

// Everything each loop gives for the same inputs: rows, the table, a row of cells of any value, and a row
// changed in some cells.
template <class Kernels>
LANGTON_VECTOR_TARGET Results RunKernels(ByteRows& rows, const std::vector<std::int8_t>& byTuple,
                                         const std::array<CellState, GridWidth>& anyCells, ByteRows& changed)
{
    Results results;
    Kernels::BuildIndices(rows.Row(0), rows.Row(1), rows.Row(2), results.Indices.data(), 320);
    Kernels::LookUpStates(results.Indices.data(), byTuple.data(), results.States.data(), 320);
    // The last two elements of Cells are not asked for and must stay 0, so a vector loop that
    // stores past its count is caught.
    Kernels::LookUpCells(results.Indices.data(), byTuple.data(), results.Cells.data(), GridWidth - 2);
    results.OrOfCells = Kernels::NarrowRow(anyCells.data(), results.Narrowed.data(), GridWidth);
    for (int chunk = 0; chunk < 20; ++chunk)
        results.Differences16[static_cast<std::size_t>(chunk)]
            = Kernels::Differences16(rows.Row(1) + 16 * chunk, changed.Row(1) + 16 * chunk);
    for (int block = 0; block < 5; ++block)
        results.Differences64[static_cast<std::size_t>(block)]
            = Kernels::Differences64(rows.Row(1) + 64 * block, changed.Row(1) + 64 * block);
    results.Sums = Kernels::SumRow(rows.Row(1));
    typename Kernels::ChangeSums changes;
    // The sums are gathered in a type of each kernel's own, which has to be cleared first and
    // folded at the end. Only the folded RowSums can be compared between kernels.
    Kernels::ClearChanges(changes);
    // Twenty-one chunks reach cell 335, one chunk beyond those compared above.
    for (int y = 0; y < Rows; ++y)
        for (int chunk = 0; chunk < 21; ++chunk) {
            const std::uint8_t* before = rows.Row(y) + 16 * chunk;
            const std::uint8_t* after = changed.Row(y) + 16 * chunk;
            // Both runs take the mask of changed cells from the portable loop. A wrong vector
            // Differences16 therefore fails in its own result and does not upset Changes as well.
            Kernels::AddChanges16(before, after, 16 * chunk, y + 7,
                                  PortableKernels::Differences16(before, after), changes);
        }
    results.Changes = Kernels::FoldChanges(changes);
    return results;
}

TEST(StepKernels, VectorLoopsGiveThePortableResults)
{
    if (!VectorKernelsAvailable())
        GTEST_SKIP() << "this processor has no AVX2";
    // The fixed seed gives the same trials on every run with the same standard library, so a
    // failing trial number can be reached again.
    std::mt19937 random(27);
    // Negative table entries check that a signed byte is widened to a cell with its sign.
    std::uniform_int_distribution<int> tableState(-9, 9);
    std::uniform_int_distribution<CellState> anyValue(-1000, 1000);
    std::bernoulli_distribution rare(0.05);
    std::vector<std::int8_t> byTuple(TupleCount);
    for (int trial = 0; trial < Trials; ++trial) {
        SCOPED_TRACE(trial);
        ByteRows rows, changed;
        Fill(rows, random);
        changed = rows;
        // Some cells changed, more in some trials, none in others.
        std::bernoulli_distribution changes(trial % 4 == 0 ? 0.0 : trial % 4 == 1 ? 0.02 : 0.5);
        std::uniform_int_distribution<int> state(0, 7);
        for (std::uint8_t& byte : changed.Bytes)
            if (changes(random))
                byte = static_cast<std::uint8_t>(state(random));
        for (std::int8_t& result : byTuple)
            result = static_cast<std::int8_t>(tableState(random));
        std::array<CellState, GridWidth> anyCells {};
        // In even trials about one cell in twenty is drawn from -1000 to 1000, where a single byte
        // cannot hold every value. In odd trials all cells are ordinary states from 0 to 7.
        for (CellState& cell : anyCells)
            cell = trial % 2 == 0 && rare(random) ? anyValue(random) : state(random);
        const Results portable = RunKernels<PortableKernels>(rows, byTuple, anyCells, changed);
        const Results vector = RunKernels<VectorKernels>(rows, byTuple, anyCells, changed);
        // Comparing member by member names the loop that went wrong, which the single comparison
        // of Results below would not.
        EXPECT_EQ(vector.Indices, portable.Indices);
        EXPECT_EQ(vector.States, portable.States);
        EXPECT_EQ(vector.Cells, portable.Cells);
        EXPECT_EQ(vector.Narrowed, portable.Narrowed);
        EXPECT_EQ(vector.OrOfCells, portable.OrOfCells);
        EXPECT_EQ(vector.Differences16, portable.Differences16);
        EXPECT_EQ(vector.Differences64, portable.Differences64);
        EXPECT_EQ(vector.Sums, portable.Sums);
        EXPECT_EQ(vector.Changes, portable.Changes);
        // Stops at the first trial that differs, so one broken loop does not repeat its failures
        // for all the trials that follow.
        if (vector != portable)
            break;
    }
}

} // namespace
#endif
