#include "automaton/FastForward.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "automaton/CellBits.h"
#include "automaton/KernelChoice.h"
#include "automaton/RuleIndex.h"
#include "automaton/StepKernels.h"
#include "automaton/TransitionStep.h"

namespace {

// A cell's next state depends only on itself and its four neighbours, so a cell none of which changed in
// the last generation keeps its state: both steppers below recompute only what lies next to a change, and
// the second the whole field when most of it does.

// ---- Any states: the grid itself, one cell at a time ----

// The grid's hash is the sum of a weight per cell times its state, over all cells and modulo 2^64, so a
// change of one cell updates it with one multiplication, and an unchanged cell adds nothing.
std::vector<std::uint64_t> CellWeights()
{
    std::vector<std::uint64_t> weights(GridCellCount);
    for (std::size_t cell = 0; cell < GridCellCount; ++cell)
        // Odd, so that no change of a single cell leaves the hash as it was.
        weights[cell] = MixBits(cell + 1) | 1;
    return weights;
}

std::uint64_t StateValue(CellState state)
{
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(state));
}

struct CellStepper {
    CellGrid& Grid;
    const RuleTable& Rules;
    CellBits Changed {}; // in the last generation
    bool AnyChanged = false;
    CellBits Interior = InteriorCells();
    std::vector<std::int32_t> Candidates = std::vector<std::int32_t>(GridCellCount);
    std::vector<CellState> States = std::vector<CellState>(GridCellCount);
    std::vector<std::uint64_t> Weights = CellWeights();
    std::uint64_t Hash = 0;
    std::unique_ptr<CellGrid> Kept;

    // Takes over the first generation, next, computed whole from grid.
    CellStepper(CellGrid& grid, const RuleTable& rules, const CellGrid& next);
    void Step();
    void Keep();
    bool MatchesKept() const { return Kept->Cells == Grid.Cells; }
    void WriteBack() const { }
};

CellStepper::CellStepper(CellGrid& grid, const RuleTable& rules, const CellGrid& next)
    : Grid(grid)
    , Rules(rules)
{
    for (std::size_t cell = 0; cell < GridCellCount; ++cell) {
        const bool changed = next.Cells[cell] != Grid.Cells[cell];
        SetBit(Changed, cell, changed);
        AnyChanged |= changed;
        Hash += Weights[cell] * StateValue(next.Cells[cell]);
    }
    Grid = next;
}

void CellStepper::Step()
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

void CellStepper::Keep()
{
    if (!Kept)
        Kept = std::make_unique<CellGrid>();
    *Kept = Grid;
}

// ---- States 0..7 only, with a table that keeps them so: one byte per cell ----

constexpr int FieldBytes = GridHeight * ByteStride + 64; // the vector loops read a little past the last row

struct ByteField {
    alignas(64) std::array<std::uint8_t, FieldBytes> Cells;
};

// Cells are computed in chunks of 16 along a row: chunk c holds columns 16c..16c+15. Chunks 0..19 hold the
// interior (and column 0, of the frame, which is put back to 0 after the chunk is computed); chunk 20
// holds only column 320, of the frame.
constexpr int ComputedChunks = 20;
constexpr std::uint32_t ComputedChunkBits = (1u << ComputedChunks) - 1;

// Per row, what changed in the last generation: bit c of the first field for each chunk with a change,
// of the second for each whose first cell changed, of the third for each whose last cell changed; the
// neighbours of these chunks in the row hold cells next to the change.
using ChunkMarks = std::array<std::uint64_t, GridHeight>;
constexpr std::uint64_t MarkFieldBits = (std::uint64_t { 1 } << MarkSpacing) - 1;

// The chunks of row y that hold a cell next to a change: the changed ones of this row and the rows above
// and below it, and the neighbours in the row of those whose edge cells changed.
inline std::uint32_t ChunksToCompute(const ChunkMarks& marks, std::size_t y)
{
    const std::uint64_t here = marks[y];
    const std::uint64_t changed = (marks[y - 1] | here | marks[y + 1]) & MarkFieldBits;
    const std::uint64_t left = (here >> MarkSpacing) & MarkFieldBits, right = here >> (2 * MarkSpacing);
    return static_cast<std::uint32_t>(changed | left >> 1 | right << 1) & ComputedChunkBits;
}

// A chunk as an entry of the list of chunks to compute: its row, then its number in the row.
using ChunkEntry = std::uint16_t;
constexpr unsigned ChunkBits = 5;
static_assert(GridHeight << ChunkBits <= 0x10000);

// For each eight chunk bits, the numbers of the set bits, packed into eight 16-bit entries, and how many
// there are: the list is written eight entries at a time, without a branch per chunk.
struct OctetEntries {
    std::uint64_t Entries[256][2];
    std::uint8_t Counts[256];
};

constexpr OctetEntries MakeOctetEntries()
{
    OctetEntries octets {};
    for (unsigned bits = 0; bits < 256; ++bits)
        for (unsigned chunk = 0; chunk < 8; ++chunk)
            if (bits & (1u << chunk)) {
                const unsigned slot = octets.Counts[bits]++;
                octets.Entries[bits][slot / 4] |= std::uint64_t { chunk } << (16 * (slot % 4));
            }
    return octets;
}

inline constexpr OctetEntries Octets = MakeOctetEntries();

// Appends the chunks of row y to the list; the list needs room for 8 entries more than it receives.
inline int AppendChunks(ChunkEntry* list, int count, int y, std::uint32_t chunks)
{
    constexpr std::uint64_t lanes = 0x0001000100010001u; // the same entry in each of four
    for (int octet = 0; octet < (ComputedChunks + 7) / 8; ++octet) {
        const unsigned bits = (chunks >> (8 * octet)) & 0xFFu;
        const std::uint64_t first
            = (static_cast<std::uint64_t>(y) << ChunkBits | static_cast<std::uint64_t>(8 * octet)) * lanes;
        const std::uint64_t entries[2] = { first + Octets.Entries[bits][0], first + Octets.Entries[bits][1] };
        std::memcpy(list + count, entries, sizeof entries);
        count += Octets.Counts[bits];
    }
    return count;
}

constexpr int RowOf(ChunkEntry entry) { return entry >> ChunkBits; }
constexpr int ChunkOf(ChunkEntry entry) { return entry & ((1 << ChunkBits) - 1); }
constexpr int StartOf(ChunkEntry entry) { return RowOf(entry) * ByteStride + KernelCells * ChunkOf(entry); }

constexpr int MaxChunks = (GridHeight - 2) * ComputedChunks;

struct ByteState {
    ByteField Fields[2];
    ChunkMarks Marks[2];
    std::array<ChunkEntry, MaxChunks + 8> Chunks;
    // A copy: the progress callback may run the step for another table, which rebuilds the shared index.
    alignas(64) std::array<std::int8_t, TupleCount> ByTuple;
};

// The next generation is computed whole when the chunks to compute would cost more: past about half of
// them.
constexpr int WholeStepAboveChunks = MaxChunks / 2;

// Lists the chunks that hold a cell next to a change, row by row.
inline int ListChunks(const ChunkMarks& changed, ChunkEntry* chunks)
{
    // All rows' chunks first, in a loop the compiler vectorises, then the list.
    std::array<std::uint32_t, GridHeight> toCompute;
    for (std::size_t y = 1; y < GridHeight - 1; ++y)
        toCompute[y] = ChunksToCompute(changed, y);
    int chunkCount = 0;
    for (std::size_t y = 1; y < GridHeight - 1; ++y)
        if (toCompute[y] != 0)
            chunkCount = AppendChunks(chunks, chunkCount, static_cast<int>(y), toCompute[y]);
    return chunkCount;
}

// Recomputes the listed chunks into before, which then holds the next generation: a cell next to no
// change keeps its state, so computing a chunk whole costs no branches and changes nothing else. Fills
// fresh with what changed, adds the change to the hash and returns how many cells changed. Works in
// batches: indices for several chunks first, then their lookups, then the comparisons, which so do not
// wait for the stores just made.
template <class Kernels>
inline int StepChunks(const std::uint8_t* now, std::uint8_t* before, const ChunkEntry* chunks, int chunkCount,
                      ChunkMarks& fresh, const std::int8_t* byTuple, RowSums& hash)
{
    for (std::size_t y = 1; y < GridHeight - 1; ++y)
        fresh[y] = 0;

    constexpr int batch = 8;
    alignas(32) std::uint16_t indices[batch][KernelCells];
    int starts[batch];
    typename Kernels::ChangeSums changeSums;
    Kernels::ClearChanges(changeSums);
    int count = 0;
    for (int first = 0; first < chunkCount; first += batch) {
        const int size = std::min(batch, chunkCount - first);
        for (int k = 0; k < size; ++k) {
            const int at = starts[k] = StartOf(chunks[first + k]);
            Kernels::BuildIndices(now + at - ByteStride, now + at, now + at + ByteStride, indices[k],
                                  KernelCells);
        }
        // The lookups read the indices back from memory, which costs fewer instructions than taking them out
        // of the vector registers, as the compiler would otherwise do.
        asm volatile("" : : "r"(indices) : "memory");
        for (int k = 0; k < size; ++k) {
            Kernels::LookUpStates(indices[k], byTuple, before + starts[k], KernelCells);
            before[RowOf(chunks[first + k]) * ByteStride]
                = 0; // the frame column, when the chunk is the first
        }
        for (int k = 0; k < size; ++k) {
            const ChunkEntry entry = chunks[first + k];
            const int at = starts[k];
            const unsigned differing = Kernels::Differences16(now + at, before + at);
            Kernels::AddChanges16(now + at, before + at, KernelCells * ChunkOf(entry), RowOf(entry),
                                  differing, changeSums);
            fresh[static_cast<std::size_t>(RowOf(entry))] |= Kernels::MarksOf(differing) << ChunkOf(entry);
            count += std::popcount(differing);
        }
    }
    const RowSums added = Kernels::FoldChanges(changeSums);
    for (std::size_t set = 0; set < HashSums; ++set)
        hash[set] += added[set];
    return count;
}

// Computes every interior cell into before, which then holds the next generation; fills fresh with what
// changed and the hash afresh.
template <class Kernels>
inline int StepAll(const std::uint8_t* now, std::uint8_t* before, ChunkMarks& fresh,
                   const std::int8_t* byTuple, RowSums& hash)
{
    constexpr int computed = KernelCells * ComputedChunks; // columns 0..319
    alignas(32) std::uint16_t indices[computed];
    int count = 0;
    RowSums sums {};
    // A row late: comparing bytes just stored would wait for the stores to complete.
    const auto finish = [&](int y) {
        std::uint64_t marks = 0;
        for (int word = 0; word < ComputedChunks / 4; ++word) {
            const int at = y * ByteStride + 64 * word;
            const std::uint64_t differing = Kernels::Differences64(now + at, before + at);
            marks |= (Kernels::AnyInChunks(differing) | Kernels::FirstInChunks(differing) << MarkSpacing
                      | Kernels::LastInChunks(differing) << (2 * MarkSpacing))
                << (4 * word);
            count += std::popcount(differing);
        }
        fresh[static_cast<std::size_t>(y)] = marks;
        const RowSums rowSums = Kernels::SumRow(before + y * ByteStride);
        for (std::size_t set = 0; set < HashSums; ++set)
            sums[set] += GridHashWeights.Rows[set][y] * rowSums[set];
    };
    for (int y = 1; y < GridHeight - 1; ++y) {
        const int at = y * ByteStride;
        Kernels::BuildIndices(now + at - ByteStride, now + at, now + at + ByteStride, indices, computed);
        Kernels::LookUpStates(indices, byTuple, before + at, computed);
        before[at] = 0; // the frame column, computed with the first chunk
        if (y > 1)
            finish(y - 1);
    }
    finish(GridHeight - 2);
    hash = sums;
    return count;
}

__attribute__((flatten)) int ListChunksPortable(const ChunkMarks& changed, ChunkEntry* chunks)
{
    return ListChunks(changed, chunks);
}

__attribute__((flatten)) int StepChunksPortable(const std::uint8_t* now, std::uint8_t* before,
                                                const ChunkEntry* chunks, int chunkCount, ChunkMarks& fresh,
                                                const std::int8_t* byTuple, RowSums& hash)
{
    return StepChunks<PortableKernels>(now, before, chunks, chunkCount, fresh, byTuple, hash);
}

__attribute__((flatten)) int StepAllPortable(const std::uint8_t* now, std::uint8_t* before, ChunkMarks& fresh,
                                             const std::int8_t* byTuple, RowSums& hash)
{
    return StepAll<PortableKernels>(now, before, fresh, byTuple, hash);
}

#if LANGTON_VECTOR_KERNELS
LANGTON_VECTOR_TARGET __attribute__((flatten)) int ListChunksVector(const ChunkMarks& changed,
                                                                    ChunkEntry* chunks)
{
    return ListChunks(changed, chunks);
}

LANGTON_VECTOR_TARGET __attribute__((flatten)) int
StepChunksVector(const std::uint8_t* now, std::uint8_t* before, const ChunkEntry* chunks, int chunkCount,
                 ChunkMarks& fresh, const std::int8_t* byTuple, RowSums& hash)
{
    return StepChunks<VectorKernels>(now, before, chunks, chunkCount, fresh, byTuple, hash);
}

LANGTON_VECTOR_TARGET __attribute__((flatten)) int StepAllVector(const std::uint8_t* now,
                                                                 std::uint8_t* before, ChunkMarks& fresh,
                                                                 const std::int8_t* byTuple, RowSums& hash)
{
    return StepAll<VectorKernels>(now, before, fresh, byTuple, hash);
}
#endif

struct ByteStepper {
    CellGrid& Grid;
    const bool Vector = UsingVectorKernels();
    std::unique_ptr<ByteState> State = std::make_unique<ByteState>();
    std::uint8_t* Now = State->Fields[0].Cells.data();    // the generation reached
    std::uint8_t* Before = State->Fields[1].Cells.data(); // the one before: Now but where Changed marks
    ChunkMarks* Changed = &State->Marks[0];               // what changed in the last generation
    ChunkMarks* Spare = &State->Marks[1];
    int ChangedCount = 0;
    bool AnyChanged = false;
    RowSums Sums {}; // the hash, in two halves
    std::uint64_t Hash = 0;
    std::unique_ptr<ByteField> Kept;

    ByteStepper(CellGrid& grid, const RuleIndex& index, const CellGrid& next);
    ByteStepper(CellGrid& grid, const RuleIndex& index);
    void Step() { Advance(false); }
    void Advance(bool whole);
    void Keep()
    {
        if (!Kept)
            Kept = std::make_unique<ByteField>();
        std::memcpy(Kept->Cells.data(), Now, FieldBytes);
    }
    bool MatchesKept() const { return std::memcmp(Kept->Cells.data(), Now, FieldBytes) == 0; }
    void WriteBack() const { WriteTo(Grid); }
    void WriteTo(CellGrid& grid) const;
    void UpdateHash() { Hash = Sums[0] | std::uint64_t { Sums[1] } << 32; }
};

// The first generation, next, was computed whole from grid, of states 0..7 or not; frame cells of grid
// may have changed too.
ByteStepper::ByteStepper(CellGrid& grid, const RuleIndex& index, const CellGrid& next)
    : Grid(grid)
{
    State->ByTuple = index.ByTuple;
    for (int y = 0; y < GridHeight; ++y) {
        std::uint64_t marks = 0;
        for (int x = 0; x < GridWidth; ++x) {
            const std::size_t cell = CellGrid::Index(x, y);
            const int at = y * ByteStride + x;
            Now[at] = Before[at] = static_cast<std::uint8_t>(next.Cells[cell]);
            if (next.Cells[cell] != grid.Cells[cell]) {
                marks |= PortableKernels::MarksOf(1u << (x % KernelCells)) << (x / KernelCells);
                ++ChangedCount;
            }
        }
        (*Changed)[static_cast<std::size_t>(y)] = marks;
        // Both forms give the same sums; the portable one will do for once.
        const RowSums sums = PortableKernels::SumRow(Now + y * ByteStride);
        for (std::size_t set = 0; set < HashSums; ++set)
            Sums[set] += GridHashWeights.Rows[set][y] * sums[set];
    }
    AnyChanged = ChangedCount > 0;
    UpdateHash();
}

// Computes the first generation itself, from grid of states 0..7 with an empty frame.
ByteStepper::ByteStepper(CellGrid& grid, const RuleIndex& index)
    : Grid(grid)
{
    State->ByTuple = index.ByTuple;
    for (int y = 0; y < GridHeight; ++y)
        for (int x = 0; x < GridWidth; ++x)
            Now[y * ByteStride + x] = static_cast<std::uint8_t>(grid.At(x, y));
    Advance(true);
}

void ByteStepper::WriteTo(CellGrid& grid) const
{
    for (int y = 0; y < GridHeight; ++y)
        for (int x = 0; x < GridWidth; ++x)
            grid.At(x, y) = Now[y * ByteStride + x];
}

void ByteStepper::Advance(bool whole)
{
    const std::int8_t* byTuple = State->ByTuple.data();
    ChunkMarks& fresh = *Spare;
    ChunkEntry* chunks = State->Chunks.data();
    int chunkCount = 0;
    if (!whole) {
#if LANGTON_VECTOR_KERNELS
        chunkCount = Vector ? ListChunksVector(*Changed, chunks) : ListChunksPortable(*Changed, chunks);
#else
        chunkCount = ListChunksPortable(*Changed, chunks);
#endif
        whole = chunkCount > WholeStepAboveChunks;
    }
#if LANGTON_VECTOR_KERNELS
    if (Vector)
        ChangedCount = whole ? StepAllVector(Now, Before, fresh, byTuple, Sums)
                             : StepChunksVector(Now, Before, chunks, chunkCount, fresh, byTuple, Sums);
    else
#endif
        ChangedCount = whole ? StepAllPortable(Now, Before, fresh, byTuple, Sums)
                             : StepChunksPortable(Now, Before, chunks, chunkCount, fresh, byTuple, Sums);
    // Only the first generation can change frame cells: rows 0 and 200 are never marked again.
    (*Changed)[0] = (*Changed)[GridHeight - 1] = 0;
    std::swap(Now, Before);
    std::swap(Changed, Spare);
    AnyChanged = ChangedCount > 0;
    UpdateHash();
}

// Long enough for any repeat a sensible table makes; a bound keeps memory in check on tables that never
// repeat.
constexpr std::size_t MaxRememberedHashes = std::size_t { 1 } << 18;
constexpr std::int64_t ProgressInterval = 1024;

// From the second generation on. A repeated hash is only a hint: the grid is kept and compared whole one
// period later, and only a confirmed repeat lets whole periods be skipped. The step depends on nothing but
// the grid, so a grid that came back once comes back every period from then on.
template <class Stepper>
FastForwardReport Run(Stepper& stepper, std::int64_t generations,
                      const std::function<void(std::int64_t done)>& progress)
{
    FastForwardReport report;
    std::int64_t done = 1;
    std::unordered_map<std::uint64_t, std::int64_t> seenAt;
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
            if (stepper.MatchesKept()) {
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
                    stepper.Keep();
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
    stepper.WriteBack();
    return report;
}

bool AllPlain(const CellGrid& grid)
{
    std::uint32_t all = 0;
    for (const CellState state : grid.Cells)
        all |= static_cast<std::uint32_t>(state);
    return ArePlainStates(all);
}

bool FrameIsEmpty(const CellGrid& grid)
{
    CellState any = 0;
    for (int x = 0; x < GridWidth; ++x)
        any |= grid.At(x, 0) | grid.At(x, GridHeight - 1);
    for (int y = 1; y < GridHeight - 1; ++y)
        any |= grid.At(0, y) | grid.At(GridWidth - 1, y);
    return any == 0;
}

} // namespace

FastForwardReport FastForward(CellGrid& currentGrid, const RuleTable& rules, std::int64_t generations,
                              const std::function<void(std::int64_t done)>& progress)
{
    if (generations <= 0)
        return {};

    // The first generation is computed whole: nothing is known yet about what changed before it. A grid
    // of states 0..7 with an empty frame, as the seed, goes straight to bytes; any other one is stepped
    // once as it is, and may still go over to bytes if that leaves only states 0..7.
    const RuleIndex& index = IndexFor(rules);
    if (index.Closed && AllPlain(currentGrid) && FrameIsEmpty(currentGrid)) {
        ByteStepper stepper(currentGrid, index);
        return Run(stepper, generations, progress);
    }
    auto next = std::make_unique<CellGrid>();
    ComputeGeneration(currentGrid, rules, *next);
    if (index.Closed && AllPlain(*next)) {
        ByteStepper stepper(currentGrid, index, *next);
        next.reset();
        return Run(stepper, generations, progress);
    }
    CellStepper stepper(currentGrid, rules, *next);
    next.reset();
    return Run(stepper, generations, progress);
}

// ---- One generation at a time ----

namespace {

GenerationStepper::StateCounts CountStates(const CellGrid& grid)
{
    GenerationStepper::StateCounts counts {};
    for (const CellState state : grid.Cells)
        ++counts[static_cast<std::uint32_t>(state) < 8 ? static_cast<std::size_t>(state) : 8];
    return counts;
}

GenerationStepper::StateCounts CountStates(const std::uint8_t* field)
{
    GenerationStepper::StateCounts counts {};
    for (int y = 0; y < GridHeight; ++y)
        for (int x = 0; x < GridWidth; ++x)
            ++counts[field[y * ByteStride + x]];
    return counts;
}

// What the last step changed, from the chunks it marked: before holds the generation before, now the one
// reached.
void CountChanges(const ChunkMarks& changed, const std::uint8_t* before, const std::uint8_t* now,
                  GenerationStepper::StateCounts& counts)
{
    for (std::size_t y = 1; y < GridHeight - 1; ++y)
        for (auto chunks = static_cast<std::uint32_t>(changed[y] & ComputedChunkBits); chunks != 0;
             chunks &= chunks - 1) {
            const auto at = static_cast<int>(y) * ByteStride + KernelCells * std::countr_zero(chunks);
            for (unsigned cells = PortableKernels::Differences16(before + at, now + at); cells != 0;
                 cells &= cells - 1) {
                const int cell = at + std::countr_zero(cells);
                --counts[before[cell]];
                ++counts[now[cell]];
            }
        }
}

// The hash a ByteStepper would give this grid of states 0..7 with an empty frame.
std::uint64_t ByteHash(const CellGrid& grid)
{
    RowSums sums {};
    alignas(64) std::array<std::uint8_t, ByteStride> row {};
    for (int y = 0; y < GridHeight; ++y) {
        for (int x = 0; x < GridWidth; ++x)
            row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(grid.At(x, y));
        const RowSums rowSums = PortableKernels::SumRow(row.data());
        for (std::size_t set = 0; set < HashSums; ++set)
            sums[set] += GridHashWeights.Rows[set][y] * rowSums[set];
    }
    return sums[0] | std::uint64_t { sums[1] } << 32;
}

// The hash a CellStepper would give this grid.
std::uint64_t CellHash(const CellGrid& grid)
{
    std::uint64_t hash = 0;
    for (std::size_t cell = 0; cell < GridCellCount; ++cell)
        hash += (MixBits(cell + 1) | 1) * StateValue(grid.Cells[cell]);
    return hash;
}

} // namespace

struct GenerationStepper::Impl {
    const RuleTable& Rules;
    const bool Counting;
    // Generation 0 until the first step; then the grid the stepper works in or writes back to.
    std::unique_ptr<CellGrid> Grid;
    std::optional<ByteStepper> Bytes;
    std::optional<CellStepper> Cells;
    std::int64_t Generation = 0;
    std::uint64_t StartHash = 0;
    std::int32_t Changed = 0;
    StateCounts Counts {};

    Impl(const CellGrid& start, const RuleTable& rules, bool countStates)
        : Rules(rules)
        , Counting(countStates)
        , Grid(std::make_unique<CellGrid>(start))
    {
        // Generation 0 takes the hash of the stepper that will follow it. A grid the bytes cannot hold
        // (other states, or a frame not empty) never comes back once they hold the grid, so any hash does
        // for it.
        const RuleIndex& index = IndexFor(rules);
        StartHash
            = index.Closed && AllPlain(start) && FrameIsEmpty(start) ? ByteHash(start) : CellHash(start);
        if (Counting)
            Counts = CountStates(start);
    }

    // As FastForward begins.
    void First()
    {
        const RuleIndex& index = IndexFor(Rules);
        const CellGrid& start = *Grid;
        if (index.Closed && AllPlain(start) && FrameIsEmpty(start)) {
            Bytes.emplace(*Grid, index);
        } else {
            auto next = std::make_unique<CellGrid>();
            ComputeGeneration(start, Rules, *next);
            if (index.Closed && AllPlain(*next))
                Bytes.emplace(*Grid, index, *next);
            else
                Cells.emplace(*Grid, Rules, *next);
        }
        if (Bytes) {
            Changed = Bytes->ChangedCount;
            if (Counting)
                Counts = CountStates(Bytes->Now);
        } else {
            CountChangedCells();
            if (Counting)
                Counts = CountStates(*Grid);
        }
    }

    void CountChangedCells()
    {
        std::int32_t count = 0;
        for (const std::uint64_t word : Cells->Changed)
            count += std::popcount(word);
        Changed = count;
    }

    void Step()
    {
        if (Generation++ == 0) {
            First();
        } else if (Bytes) {
            Bytes->Step();
            Changed = Bytes->ChangedCount;
            if (Counting)
                CountChanges(*Bytes->Changed, Bytes->Before, Bytes->Now, Counts);
        } else {
            Cells->Step();
            CountChangedCells();
            if (Counting)
                Counts = CountStates(*Grid);
        }
    }
};

GenerationStepper::GenerationStepper(const CellGrid& start, const RuleTable& rules, bool countStates)
    : impl_(std::make_unique<Impl>(start, rules, countStates))
{
}

GenerationStepper::~GenerationStepper() = default;

void GenerationStepper::Step() { impl_->Step(); }

std::int64_t GenerationStepper::Generation() const { return impl_->Generation; }

std::uint64_t GenerationStepper::Hash() const
{
    if (impl_->Bytes)
        return impl_->Bytes->Hash;
    if (impl_->Cells)
        return impl_->Cells->Hash;
    return impl_->StartHash;
}

std::int32_t GenerationStepper::ChangedCount() const { return impl_->Changed; }

const GenerationStepper::StateCounts& GenerationStepper::Counts() const { return impl_->Counts; }

void GenerationStepper::CopyTo(CellGrid& grid) const
{
    if (impl_->Bytes)
        impl_->Bytes->WriteTo(grid);
    else
        grid = *impl_->Grid;
}
