#include "automaton/TransitionStep.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "automaton/RuleIndex.h"
#include "automaton/StepKernels.h"

namespace {

// Room for a grid row as bytes, with the reads one cell before and up to a kernel's width after it.
constexpr int RowBytes = 1 + GridWidth + KernelCells;
constexpr int InteriorWidth = GridWidth - 2;
constexpr int IndexedWidth = (InteriorWidth + KernelCells - 1) / KernelCells * KernelCells;
static_assert(IndexedWidth + 1 < RowBytes);

// Each grid row is narrowed to bytes once and serves three rows of indices; the lookups write the
// next grid directly. Cells next to a state outside 0..7 are then recomputed from the grid itself.
template <class Kernels>
inline void ComputeGenerationWith(const CellGrid& currentGrid, const RuleIndex& index, CellGrid& nextGrid)
{
    alignas(32) std::array<std::array<std::uint8_t, RowBytes>, 3> rows {};
    std::array<bool, 3> plain {};
    alignas(32) std::array<std::uint16_t, IndexedWidth> indices;
    const auto narrow = [&](int y) {
        const std::size_t slot = static_cast<std::size_t>(y % 3);
        plain[slot]
            = ArePlainStates(Kernels::NarrowRow(&currentGrid.At(0, y), rows[slot].data() + 1, GridWidth));
    };
    narrow(0);
    narrow(1);
    for (int y = 1; y < GridHeight - 1; ++y) {
        narrow(y + 1);
        const std::uint8_t* above = rows[static_cast<std::size_t>((y - 1) % 3)].data() + 1;
        const std::uint8_t* row = rows[static_cast<std::size_t>(y % 3)].data() + 1;
        const std::uint8_t* below = rows[static_cast<std::size_t>((y + 1) % 3)].data() + 1;
        Kernels::BuildIndices(above + 1, row + 1, below + 1, indices.data(), IndexedWidth);
        CellState* out = &nextGrid.At(1, y);
        // Whole kernels' worth, the last one over the frame cell at x = 320, which is put back to 0.
        Kernels::LookUpCells(indices.data(), index.ByTuple.data(), out, IndexedWidth);
        out[InteriorWidth] = 0;
        if (plain[0] && plain[1] && plain[2])
            continue;
        const CellState* cells = &currentGrid.At(1, y);
        for (int x = 0; x < InteriorWidth; ++x) {
            const CellState* cell = cells + x;
            const auto value = [](CellState state) { return static_cast<std::uint32_t>(state); };
            if (!ArePlainStates(value(cell[0]) | value(cell[-GridWidth]) | value(cell[1])
                                | value(cell[GridWidth]) | value(cell[-1])))
                out[x] = index.StateFor(cell[0], cell[-GridWidth], cell[1], cell[GridWidth], cell[-1]);
        }
    }
}

__attribute__((flatten)) void ComputeGenerationPortable(const CellGrid& currentGrid, const RuleIndex& index,
                                                        CellGrid& nextGrid)
{
    ComputeGenerationWith<PortableKernels>(currentGrid, index, nextGrid);
}

#if LANGTON_VECTOR_KERNELS
LANGTON_VECTOR_TARGET __attribute__((flatten)) void
ComputeGenerationVector(const CellGrid& currentGrid, const RuleIndex& index, CellGrid& nextGrid)
{
    ComputeGenerationWith<VectorKernels>(currentGrid, index, nextGrid);
}
#endif

} // namespace

void ComputeGenerationByScan(const CellGrid& currentGrid, const RuleTable& rules, CellGrid& nextGrid)
{
    for (int y = 1; y < GridHeight - 1; ++y)
        for (int x = 1; x < GridWidth - 1; ++x) {
            const std::array<std::int32_t, 4> codes
                = NeighbourhoodRotations(currentGrid.At(x, y), currentGrid.At(x, y - 1), currentGrid.At(x + 1, y),
                                         currentGrid.At(x, y + 1), currentGrid.At(x - 1, y));
            for (int entry = 0; entry < RuleCount; ++entry) {
                const RuleEntry rule = rules.Entries[static_cast<std::size_t>(entry)];
                const std::int32_t key = RuleKey(rule);
                if (key == codes[0] || key == codes[1] || key == codes[2] || key == codes[3]) {
                    nextGrid.At(x, y) = NewState(rule);
                    break;
                }
            }
        }
}

void ComputeGeneration(const CellGrid& currentGrid, const RuleTable& rules, CellGrid& nextGrid)
{
    const RuleIndex& index = IndexFor(rules);
#if LANGTON_VECTOR_KERNELS
    if (UsingVectorKernels()) {
        ComputeGenerationVector(currentGrid, index, nextGrid);
        return;
    }
#endif
    ComputeGenerationPortable(currentGrid, index, nextGrid);
}

void ComputeCells(const CellGrid& currentGrid, const RuleTable& rules, std::span<const std::int32_t> cells,
                  std::span<CellState> states)
{
    assert(states.size() >= cells.size());
    const RuleIndex& index = IndexFor(rules);
    const CellState* grid = currentGrid.Cells.data();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // The live loop's grids have mostly left the caches since the last frame: the rows of a cell some
        // way ahead are asked for now, so that their misses overlap.
        if (i + PrefetchDistance < cells.size()) {
            const CellState* ahead = grid + cells[i + PrefetchDistance];
            __builtin_prefetch(ahead - GridWidth);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + GridWidth);
        }
        assert(cells[i] % GridWidth != 0 && cells[i] % GridWidth != GridWidth - 1);
        assert(cells[i] > GridWidth && cells[i] < GridCellCount - GridWidth);
        states[i] = StateOfCell(index, grid + cells[i]);
    }
}
