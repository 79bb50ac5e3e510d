// StepKernels.h: the inner loops of the step over rows of one byte per cell, in a portable form and,
// where the build has one, a vector form: AVX2 on x86 (64- and 32-bit), NEON on 64-bit ARM. All compute
// exactly the same; callers pick one per run with UsingVectorKernels() and instantiate their loops for
// VectorKernels inside a function of LANGTON_VECTOR_TARGET.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "automaton/CellGrid.h"
#include "automaton/KernelChoice.h"
#include "automaton/MixBits.h"
#include "automaton/RuleIndex.h"

#if LANGTON_AVX2_KERNELS
#include <immintrin.h>
#define LANGTON_AVX2_TARGET __attribute__((target("avx2,bmi,popcnt")))
#define LANGTON_VECTOR_TARGET LANGTON_AVX2_TARGET
#elif LANGTON_NEON_KERNELS
#include <arm_neon.h>
#define LANGTON_VECTOR_TARGET // NEON is in the baseline of every 64-bit ARM build
#endif

// Cells are computed 16 at a time: every count below is a multiple of this.
inline constexpr int KernelCells = 16;

// The fast-forward's marks of what changed keep three fields of a bit per chunk, this far apart.
inline constexpr unsigned MarkSpacing = 21;

// Table lookups, one per cell: no vector form beats scalar loads here (gathers lose). Each index is
// loaded on its own, and eight results are gathered in a register and stored at once: fewer instructions
// than taking the indices apart in registers or storing each result.
inline std::uint64_t LookUpEight(const std::uint16_t* indices, const std::int8_t* byTuple)
{
    std::uint64_t eight = 0;
#pragma GCC unroll 8
    for (unsigned i = 0; i < 8; ++i)
        eight |= std::uint64_t { static_cast<std::uint8_t>(byTuple[indices[i]]) } << (8 * i);
    return eight;
}

// out[i] = byTuple[indices[i]] for i in [0, count), count a multiple of 8.
inline void LookUpBytes(const std::uint16_t* indices, const std::int8_t* byTuple, std::uint8_t* out,
                        int count)
{
    for (int i = 0; i < count; i += 8) {
        const std::uint64_t eight = LookUpEight(indices + i, byTuple);
        std::memcpy(out + i, &eight, sizeof eight);
    }
}

// Grids of one byte per cell, as the fast-forward keeps them: rows ByteStride bytes apart, a whole number
// of cache lines and of the 64 cells compared at once.
inline constexpr int ByteStride = 384;

// The grid's hash is two sums modulo 2^32 over the pairs of cells of every row, of the pair's value (the
// left state plus 8 times the right one, which tells every two pairs of states apart) times a weight for
// the column pair times one for the row. The weights are odd, and a change of any cells alters a sum
// unless by a coincidence of at most 1 in 2^27, independently for the two.
inline constexpr int HashedPairs = 168; // columns 0..335
inline constexpr std::size_t HashSums = 2;
using RowSums = std::array<std::uint32_t, HashSums>;

struct HashWeights {
    alignas(32) std::uint32_t Pairs[HashSums][HashedPairs];
    std::uint32_t Rows[HashSums][GridHeight];
};

constexpr HashWeights MakeHashWeights()
{
    HashWeights weights {};
    std::uint64_t counter = 0;
    // Odd, so that no change is lost to a weight's factors of two.
    for (auto& set : weights.Pairs)
        for (std::uint32_t& weight : set)
            weight = static_cast<std::uint32_t>(MixBits(++counter)) | 1u;
    for (auto& set : weights.Rows)
        for (std::uint32_t& weight : set)
            weight = static_cast<std::uint32_t>(MixBits(++counter)) | 1u;
    return weights;
}

inline constexpr HashWeights GridHashWeights = MakeHashWeights();

struct PortableKernels {
    // out[i] = byTuple[indices[i]] for i in [0, count), count a multiple of 16.
    static void LookUpStates(const std::uint16_t* indices, const std::int8_t* byTuple, std::uint8_t* out,
                             int count)
    {
        LookUpBytes(indices, byTuple, out, count);
    }

    // indices[i] = TupleOf(row[i], above[i], row[i + 1], below[i], row[i - 1]) for i in [0, count), every
    // byte within 0..7. The compiler vectorises the loop for the baseline instruction set.
    static void BuildIndices(const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below,
                             std::uint16_t* indices, int count)
    {
        for (int i = 0; i < count; ++i)
            indices[i]
                = static_cast<std::uint16_t>(TupleOf(row[i], above[i], row[i + 1], below[i], row[i - 1]));
    }

    // out[i] = byTuple[indices[i]] for i in [0, count), count at most GridWidth. The results go through a
    // byte row, which the compiler widens with vector instructions.
    static void LookUpCells(const std::uint16_t* indices, const std::int8_t* byTuple, CellState* out,
                            int count)
    {
        alignas(16) std::uint8_t states[GridWidth + 8];
        LookUpBytes(indices, byTuple, states, (count + 7) / 8 * 8);
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<std::int8_t>(states[i]);
    }

    // bytes[i] = the low three bits of cells[i], for i in [0, count); returns the or of all the cells, so
    // that the caller can tell whether they all were states 0..7.
    static std::uint32_t NarrowRow(const CellState* cells, std::uint8_t* bytes, int count)
    {
        std::uint32_t all = 0;
        for (int i = 0; i < count; ++i) {
            const auto value = static_cast<std::uint32_t>(cells[i]);
            all |= value;
            bytes[i] = static_cast<std::uint8_t>(value & PlainStateMask);
        }
        return all;
    }

    // Bit i set where a[i] != b[i], for i in [0, 8).
    static unsigned Differences8(const std::uint8_t* a, const std::uint8_t* b)
    {
        std::uint64_t x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        const std::uint64_t differ = x ^ y;
        constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
        // The top bit of each byte that is not 0, then those eight bits gathered into the top byte.
        const std::uint64_t tops = (((differ & low7) + low7) | differ) & ~low7;
        return static_cast<unsigned>(((tops >> 7) * 0x0102040810204080u) >> 56);
    }

    static unsigned Differences16(const std::uint8_t* a, const std::uint8_t* b)
    {
        return Differences8(a, b) | Differences8(a + 8, b + 8) << 8;
    }

    static std::uint64_t Differences64(const std::uint8_t* a, const std::uint8_t* b)
    {
        std::uint64_t bits = 0;
        for (int i = 0; i < 64; i += 8)
            bits |= std::uint64_t { Differences8(a + i, b + i) } << i;
        return bits;
    }

    // For a chunk's 16 cells, whether any differ, whether the first does and whether the last does, as
    // bits 0, MarkSpacing and 2 MarkSpacing.
    static std::uint64_t MarksOf(unsigned differing)
    {
        return std::uint64_t { differing != 0 } | std::uint64_t { differing & 1u } << MarkSpacing
            | std::uint64_t { differing >> (KernelCells - 1) } << (2 * MarkSpacing);
    }

    // For the four chunks of 16 cells in 64 bits: which have a bit set, which have their lowest bit set,
    // which their highest, as three times four bits.
    static std::uint64_t GatherChunkBits(std::uint64_t lowBits) // one bit at 0, 16, 32 and 48
    {
        constexpr std::uint64_t gather = (std::uint64_t { 1 } << 45) | (std::uint64_t { 1 } << 30)
            | (std::uint64_t { 1 } << 15) | 1u; // no two products meet, so nothing carries
        return ((lowBits * gather) >> 45) & 0xFu;
    }
    static std::uint64_t AnyInChunks(std::uint64_t bits)
    {
        constexpr std::uint64_t low15 = 0x7FFF7FFF7FFF7FFFu;
        return GatherChunkBits(((((bits & low15) + low15) | bits) >> 15) & 0x0001000100010001u);
    }
    static std::uint64_t FirstInChunks(std::uint64_t bits)
    {
        return GatherChunkBits(bits & 0x0001000100010001u);
    }
    static std::uint64_t LastInChunks(std::uint64_t bits)
    {
        return GatherChunkBits((bits >> 15) & 0x0001000100010001u);
    }

    // The row's sums before the row's weight, from scratch.
    static RowSums SumRow(const std::uint8_t* row)
    {
        RowSums sums {};
        for (std::size_t set = 0; set < HashSums; ++set)
            for (int pair = 0; pair < HashedPairs; ++pair) {
                const std::uint32_t value = row[2 * pair] + 8u * row[2 * pair + 1];
                sums[set] += GridHashWeights.Pairs[set][pair] * value;
            }
        return sums;
    }

    // What the changes of a generation add to the sums, gathered 16 cells at a time.
    using ChangeSums = RowSums;
    static void ClearChanges(ChangeSums& changes) { changes = {}; }

    // Adds what changes in row y's 16 cells from column `column` on (a multiple of 16) as before becomes
    // after; differing holds a bit for each cell that differs.
    static void AddChanges16(const std::uint8_t* before, const std::uint8_t* after, int column, int y,
                             unsigned differing, ChangeSums& changes)
    {
        for (; differing != 0; differing &= differing - 1) {
            const int i = std::countr_zero(differing);
            const std::uint32_t change = static_cast<std::uint32_t>(after[i] - before[i]) << (3 * (i & 1));
            for (std::size_t set = 0; set < HashSums; ++set)
                changes[set]
                    += GridHashWeights.Pairs[set][(column + i) / 2] * GridHashWeights.Rows[set][y] * change;
        }
    }

    static RowSums FoldChanges(const ChangeSums& changes) { return changes; }
};

#if LANGTON_AVX2_KERNELS
struct Avx2Kernels {
    LANGTON_AVX2_TARGET static __m256i Widened(const std::uint8_t* bytes)
    {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
    }

    LANGTON_AVX2_TARGET static __m256i Loaded32(const std::uint8_t* bytes)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    }

    // In-lane unpacking widens bytes 0..15 and 16..31 once the middle quarters are swapped.
    LANGTON_AVX2_TARGET static __m256i Halves(__m256i bytes) { return _mm256_permute4x64_epi64(bytes, 0xD8); }

    // 32 cells at a time where the count allows: the cell and its top neighbour, and its right and bottom
    // ones, are paired in bytes first (3 + 3 bits), which halves the work done in 16-bit lanes.
    LANGTON_AVX2_TARGET static void BuildIndices(const std::uint8_t* above, const std::uint8_t* row,
                                                 const std::uint8_t* below, std::uint16_t* indices, int count)
    {
        int i = 0;
        for (; i + 32 <= count; i += 32) {
            // Bytes hold values below 64 here, so 16-bit shifts move no bit into a neighbouring byte.
            const __m256i ct = _mm256_or_si256(_mm256_slli_epi16(Loaded32(row + i), 3), Loaded32(above + i));
            const __m256i rb
                = _mm256_or_si256(_mm256_slli_epi16(Loaded32(row + i + 1), 3), Loaded32(below + i));
            const __m256i ctHalves = Halves(ct), rbHalves = Halves(rb),
                          lHalves = Halves(Loaded32(row + i - 1));
            const __m256i zero = _mm256_setzero_si256();
            const __m256i low
                = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_unpacklo_epi8(ctHalves, zero), 9),
                                                  _mm256_slli_epi16(_mm256_unpacklo_epi8(rbHalves, zero), 3)),
                                  _mm256_unpacklo_epi8(lHalves, zero));
            const __m256i high
                = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_unpackhi_epi8(ctHalves, zero), 9),
                                                  _mm256_slli_epi16(_mm256_unpackhi_epi8(rbHalves, zero), 3)),
                                  _mm256_unpackhi_epi8(lHalves, zero));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(indices + i), low);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(indices + i + 16), high);
        }
        for (; i < count; i += KernelCells) {
            __m256i tuple = _mm256_slli_epi16(Widened(row + i), 3);
            tuple = _mm256_slli_epi16(_mm256_or_si256(tuple, Widened(above + i)), 3);
            tuple = _mm256_slli_epi16(_mm256_or_si256(tuple, Widened(row + i + 1)), 3);
            tuple = _mm256_slli_epi16(_mm256_or_si256(tuple, Widened(below + i)), 3);
            tuple = _mm256_or_si256(tuple, Widened(row + i - 1));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(indices + i), tuple);
        }
    }

    // 16 results inserted into a vector register straight from the table: one instruction fewer per cell
    // than gathering them in a general register, and they are then widened to cells in place.
    LANGTON_AVX2_TARGET static __m128i LookUpSixteen(const std::uint16_t* indices, const std::int8_t* byTuple)
    {
        __m128i states = _mm_setzero_si128();
        states = _mm_insert_epi8(states, byTuple[indices[0]], 0);
        states = _mm_insert_epi8(states, byTuple[indices[1]], 1);
        states = _mm_insert_epi8(states, byTuple[indices[2]], 2);
        states = _mm_insert_epi8(states, byTuple[indices[3]], 3);
        states = _mm_insert_epi8(states, byTuple[indices[4]], 4);
        states = _mm_insert_epi8(states, byTuple[indices[5]], 5);
        states = _mm_insert_epi8(states, byTuple[indices[6]], 6);
        states = _mm_insert_epi8(states, byTuple[indices[7]], 7);
        states = _mm_insert_epi8(states, byTuple[indices[8]], 8);
        states = _mm_insert_epi8(states, byTuple[indices[9]], 9);
        states = _mm_insert_epi8(states, byTuple[indices[10]], 10);
        states = _mm_insert_epi8(states, byTuple[indices[11]], 11);
        states = _mm_insert_epi8(states, byTuple[indices[12]], 12);
        states = _mm_insert_epi8(states, byTuple[indices[13]], 13);
        states = _mm_insert_epi8(states, byTuple[indices[14]], 14);
        return _mm_insert_epi8(states, byTuple[indices[15]], 15);
    }

    LANGTON_AVX2_TARGET static void LookUpStates(const std::uint16_t* indices, const std::int8_t* byTuple,
                                                 std::uint8_t* out, int count)
    {
        for (int i = 0; i < count; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), LookUpSixteen(indices + i, byTuple));
    }

    LANGTON_AVX2_TARGET static void LookUpCells(const std::uint16_t* indices, const std::int8_t* byTuple,
                                                CellState* out, int count)
    {
        int i = 0;
        for (; i + 16 <= count; i += 16) {
            const __m128i states = LookUpSixteen(indices + i, byTuple);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_cvtepi8_epi32(states));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8),
                                _mm256_cvtepi8_epi32(_mm_srli_si128(states, 8)));
        }
        for (; i < count; ++i)
            out[i] = byTuple[indices[i]];
    }

    LANGTON_AVX2_TARGET static std::uint32_t NarrowRow(const CellState* cells, std::uint8_t* bytes, int count)
    {
        const __m256i low = _mm256_set1_epi32(static_cast<int>(PlainStateMask));
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7); // undoes the packs' lane split
        __m256i all = _mm256_setzero_si256();
        int i = 0;
        for (; i + 32 <= count; i += 32) {
            __m256i quarter[4];
            for (int q = 0; q < 4; ++q) {
                quarter[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + i + 8 * q));
                all = _mm256_or_si256(all, quarter[q]);
                quarter[q] = _mm256_and_si256(quarter[q], low);
            }
            const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(quarter[0], quarter[1]),
                                                       _mm256_packus_epi32(quarter[2], quarter[3]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + i),
                                _mm256_permutevar8x32_epi32(packed, order));
        }
        const __m128i half = _mm_or_si128(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1));
        const __m128i quad = _mm_or_si128(half, _mm_shuffle_epi32(half, 0x4E));
        std::uint32_t orOfAll = static_cast<std::uint32_t>(
            _mm_cvtsi128_si32(_mm_or_si128(quad, _mm_shuffle_epi32(quad, 0xB1))));
        return orOfAll | PortableKernels::NarrowRow(cells + i, bytes + i, count - i);
    }

    LANGTON_AVX2_TARGET static unsigned Differences16(const std::uint8_t* a, const std::uint8_t* b)
    {
        const __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
        return static_cast<unsigned>(_mm_movemask_epi8(same)) ^ 0xFFFFu;
    }

    LANGTON_AVX2_TARGET static std::uint32_t Same32(const std::uint8_t* a, const std::uint8_t* b)
    {
        const __m256i equal = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(equal));
    }

    LANGTON_AVX2_TARGET static std::uint64_t Differences64(const std::uint8_t* a, const std::uint8_t* b)
    {
        return ~(std::uint64_t { Same32(a, b) } | std::uint64_t { Same32(a + 32, b + 32) } << 32);
    }

    // The portable shifts and multiply, not PDEP/PEXT: those are microcoded on AMD processors before Zen 3,
    // tens of cycles each, and these run for every 16 cells.
    static std::uint64_t MarksOf(unsigned differing) { return PortableKernels::MarksOf(differing); }
    static std::uint64_t AnyInChunks(std::uint64_t bits) { return PortableKernels::AnyInChunks(bits); }
    static std::uint64_t FirstInChunks(std::uint64_t bits) { return PortableKernels::FirstInChunks(bits); }
    static std::uint64_t LastInChunks(std::uint64_t bits) { return PortableKernels::LastInChunks(bits); }

    // 16 cells as eight pair values, each in a 32-bit lane.
    LANGTON_AVX2_TARGET static __m256i PairValues(__m256i cells16)
    {
        return _mm256_madd_epi16(cells16, _mm256_set1_epi32(0x00080001));
    }

    LANGTON_AVX2_TARGET static std::uint32_t LaneSum(__m256i lanes)
    {
        __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
    }

    LANGTON_AVX2_TARGET static __m256i PairWeights(std::size_t set, int pair)
    {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(&GridHashWeights.Pairs[set][pair]));
    }

    LANGTON_AVX2_TARGET static RowSums SumRow(const std::uint8_t* row)
    {
        __m256i lanes[HashSums] = { _mm256_setzero_si256(), _mm256_setzero_si256() };
        for (int pair = 0; pair < HashedPairs; pair += 8) {
            const __m256i values = PairValues(Widened(row + 2 * pair));
            for (std::size_t set = 0; set < HashSums; ++set)
                lanes[set] = _mm256_add_epi32(lanes[set], _mm256_mullo_epi32(values, PairWeights(set, pair)));
        }
        return { LaneSum(lanes[0]), LaneSum(lanes[1]) };
    }

    struct ChangeSums {
        __m256i Lanes[HashSums];
    };
    LANGTON_AVX2_TARGET static void ClearChanges(ChangeSums& changes)
    {
        for (__m256i& lanes : changes.Lanes)
            lanes = _mm256_setzero_si256();
    }

    // Cells that do not differ add 0, so differing is not needed.
    LANGTON_AVX2_TARGET static void AddChanges16(const std::uint8_t* before, const std::uint8_t* after,
                                                 int column, int y, unsigned, ChangeSums& changes)
    {
        const __m128i change = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(after)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(before)));
        const __m256i values = PairValues(_mm256_cvtepi8_epi16(change));
        for (std::size_t set = 0; set < HashSums; ++set) {
            const __m256i rowWeight = _mm256_set1_epi32(static_cast<int>(GridHashWeights.Rows[set][y]));
            const __m256i weighted
                = _mm256_mullo_epi32(_mm256_mullo_epi32(values, PairWeights(set, column / 2)), rowWeight);
            changes.Lanes[set] = _mm256_add_epi32(changes.Lanes[set], weighted);
        }
    }

    LANGTON_AVX2_TARGET static RowSums FoldChanges(const ChangeSums& changes)
    {
        return { LaneSum(changes.Lanes[0]), LaneSum(changes.Lanes[1]) };
    }
};
#endif

#if LANGTON_NEON_KERNELS
// 128-bit registers: 16 cells of a byte each, as the chunks hold, so every loop takes a chunk at a time.
struct NeonKernels {
    // indices = (cell << 3 | top) << 9 | (right << 3 | bottom) << 3 | left: the pairs are formed in bytes
    // (3 + 3 bits) by shift-and-insert, then widened once.
    static void BuildIndices(const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below,
                             std::uint16_t* indices, int count)
    {
        for (int i = 0; i < count; i += KernelCells) {
            const uint8x16_t ct = vsliq_n_u8(vld1q_u8(above + i), vld1q_u8(row + i), 3);
            const uint8x16_t rb = vsliq_n_u8(vld1q_u8(below + i), vld1q_u8(row + i + 1), 3);
            const uint8x16_t l = vld1q_u8(row + i - 1);
            const uint16x8_t low = vaddw_u8(
                vshlq_n_u16(vaddw_u8(vshll_n_u8(vget_low_u8(ct), 6), vget_low_u8(rb)), 3), vget_low_u8(l));
            const uint16x8_t high
                = vaddw_high_u8(vshlq_n_u16(vaddw_high_u8(vshll_high_n_u8(ct, 6), rb), 3), l);
            vst1q_u16(indices + i, low);
            vst1q_u16(indices + i + 8, high);
        }
    }

    // 16 results loaded from the table straight into the lanes of one register.
    static int8x16_t LookUpSixteen(const std::uint16_t* indices, const std::int8_t* byTuple)
    {
        int8x16_t states = vdupq_n_s8(0);
        states = vld1q_lane_s8(byTuple + indices[0], states, 0);
        states = vld1q_lane_s8(byTuple + indices[1], states, 1);
        states = vld1q_lane_s8(byTuple + indices[2], states, 2);
        states = vld1q_lane_s8(byTuple + indices[3], states, 3);
        states = vld1q_lane_s8(byTuple + indices[4], states, 4);
        states = vld1q_lane_s8(byTuple + indices[5], states, 5);
        states = vld1q_lane_s8(byTuple + indices[6], states, 6);
        states = vld1q_lane_s8(byTuple + indices[7], states, 7);
        states = vld1q_lane_s8(byTuple + indices[8], states, 8);
        states = vld1q_lane_s8(byTuple + indices[9], states, 9);
        states = vld1q_lane_s8(byTuple + indices[10], states, 10);
        states = vld1q_lane_s8(byTuple + indices[11], states, 11);
        states = vld1q_lane_s8(byTuple + indices[12], states, 12);
        states = vld1q_lane_s8(byTuple + indices[13], states, 13);
        states = vld1q_lane_s8(byTuple + indices[14], states, 14);
        return vld1q_lane_s8(byTuple + indices[15], states, 15);
    }

    static void LookUpStates(const std::uint16_t* indices, const std::int8_t* byTuple, std::uint8_t* out,
                             int count)
    {
        for (int i = 0; i < count; i += 16)
            vst1q_u8(out + i, vreinterpretq_u8_s8(LookUpSixteen(indices + i, byTuple)));
    }

    // The table's states lie within -9..9: they are widened with their sign.
    static void LookUpCells(const std::uint16_t* indices, const std::int8_t* byTuple, CellState* out,
                            int count)
    {
        static_assert(sizeof(CellState) == sizeof(std::int32_t));
        int i = 0;
        for (; i + 16 <= count; i += 16) {
            const int8x16_t states = LookUpSixteen(indices + i, byTuple);
            const int16x8_t low = vmovl_s8(vget_low_s8(states)), high = vmovl_high_s8(states);
            vst1q_s32(out + i, vmovl_s16(vget_low_s16(low)));
            vst1q_s32(out + i + 4, vmovl_high_s16(low));
            vst1q_s32(out + i + 8, vmovl_s16(vget_low_s16(high)));
            vst1q_s32(out + i + 12, vmovl_high_s16(high));
        }
        for (; i < count; ++i)
            out[i] = byTuple[indices[i]];
    }

    static std::uint32_t NarrowRow(const CellState* cells, std::uint8_t* bytes, int count)
    {
        const uint32x4_t low = vdupq_n_u32(PlainStateMask);
        uint32x4_t all = vdupq_n_u32(0);
        int i = 0;
        for (; i + 16 <= count; i += 16) {
            uint32x4_t quarter[4];
            for (int q = 0; q < 4; ++q) {
                quarter[q] = vreinterpretq_u32_s32(vld1q_s32(cells + i + 4 * q));
                all = vorrq_u32(all, quarter[q]);
                quarter[q] = vandq_u32(quarter[q], low);
            }
            const uint16x8_t half0 = vmovn_high_u32(vmovn_u32(quarter[0]), quarter[1]);
            const uint16x8_t half1 = vmovn_high_u32(vmovn_u32(quarter[2]), quarter[3]);
            vst1q_u8(bytes + i, vmovn_high_u16(vmovn_u16(half0), half1));
        }
        const uint32x2_t pair = vorr_u32(vget_low_u32(all), vget_high_u32(all));
        const std::uint32_t orOfAll = vget_lane_u32(pair, 0) | vget_lane_u32(pair, 1);
        return orOfAll | PortableKernels::NarrowRow(cells + i, bytes + i, count - i);
    }

    // Byte i of the result has bit i % 8 set; pairwise sums then gather the bits of eight bytes into one.
    static uint8x16_t BitOfEachByte(uint8x16_t mask)
    {
        const uint8x16_t bits = { 1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128 };
        return vandq_u8(mask, bits);
    }

    static uint8x16_t DifferingBytes(const std::uint8_t* a, const std::uint8_t* b)
    {
        return BitOfEachByte(vmvnq_u8(vceqq_u8(vld1q_u8(a), vld1q_u8(b))));
    }

    static unsigned Differences16(const std::uint8_t* a, const std::uint8_t* b)
    {
        const uint8x16_t bits = DifferingBytes(a, b);
        return vaddv_u8(vget_low_u8(bits)) | unsigned { vaddv_u8(vget_high_u8(bits)) } << 8;
    }

    static std::uint64_t Differences64(const std::uint8_t* a, const std::uint8_t* b)
    {
        const uint8x16_t first = vpaddq_u8(DifferingBytes(a, b), DifferingBytes(a + 16, b + 16));
        const uint8x16_t second = vpaddq_u8(DifferingBytes(a + 32, b + 32), DifferingBytes(a + 48, b + 48));
        const uint8x16_t quarters = vpaddq_u8(first, second);
        return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(quarters, quarters)), 0);
    }

    static std::uint64_t MarksOf(unsigned differing) { return PortableKernels::MarksOf(differing); }
    static std::uint64_t AnyInChunks(std::uint64_t bits) { return PortableKernels::AnyInChunks(bits); }
    static std::uint64_t FirstInChunks(std::uint64_t bits) { return PortableKernels::FirstInChunks(bits); }
    static std::uint64_t LastInChunks(std::uint64_t bits) { return PortableKernels::LastInChunks(bits); }

    // Eight pairs' weights of one set, in two registers.
    static uint32x4x2_t PairWeights(std::size_t set, int pair)
    {
        return { { vld1q_u32(&GridHashWeights.Pairs[set][pair]),
                   vld1q_u32(&GridHashWeights.Pairs[set][pair + 4]) } };
    }

    // The row's bytes are taken apart into left and right cells of the pairs as they are loaded, and
    // each pair's value, below 64, formed in a byte.
    static RowSums SumRow(const std::uint8_t* row)
    {
        uint32x4_t lanes[HashSums] = { vdupq_n_u32(0), vdupq_n_u32(0) };
        for (int pair = 0; pair < HashedPairs; pair += 8) {
            const uint8x8x2_t cells = vld2_u8(row + 2 * pair);
            const uint16x8_t values = vmovl_u8(vsli_n_u8(cells.val[0], cells.val[1], 3));
            const uint32x4_t low = vmovl_u16(vget_low_u16(values)), high = vmovl_high_u16(values);
            for (std::size_t set = 0; set < HashSums; ++set) {
                const uint32x4x2_t weights = PairWeights(set, pair);
                lanes[set] = vmlaq_u32(vmlaq_u32(lanes[set], low, weights.val[0]), high, weights.val[1]);
            }
        }
        return { vaddvq_u32(lanes[0]), vaddvq_u32(lanes[1]) };
    }

    struct ChangeSums {
        uint32x4_t Lanes[HashSums];
    };
    static void ClearChanges(ChangeSums& changes)
    {
        for (uint32x4_t& lanes : changes.Lanes)
            lanes = vdupq_n_u32(0);
    }

    // Cells that do not differ add 0, so differing is not needed. A pair's change, within -63..63, is
    // formed in a byte; the sums wrap modulo 2^32, where signed and unsigned products agree.
    static void AddChanges16(const std::uint8_t* before, const std::uint8_t* after, int column, int y,
                             unsigned, ChangeSums& changes)
    {
        const int8x8x2_t was = vld2_s8(reinterpret_cast<const std::int8_t*>(before));
        const int8x8x2_t is = vld2_s8(reinterpret_cast<const std::int8_t*>(after));
        const int8x8_t change
            = vadd_s8(vsub_s8(is.val[0], was.val[0]), vshl_n_s8(vsub_s8(is.val[1], was.val[1]), 3));
        const int16x8_t wide = vmovl_s8(change);
        const uint32x4_t low = vreinterpretq_u32_s32(vmovl_s16(vget_low_s16(wide)));
        const uint32x4_t high = vreinterpretq_u32_s32(vmovl_high_s16(wide));
        for (std::size_t set = 0; set < HashSums; ++set) {
            const std::uint32_t rowWeight = GridHashWeights.Rows[set][y];
            const uint32x4x2_t weights = PairWeights(set, column / 2);
            changes.Lanes[set] = vmlaq_u32(changes.Lanes[set], low, vmulq_n_u32(weights.val[0], rowWeight));
            changes.Lanes[set] = vmlaq_u32(changes.Lanes[set], high, vmulq_n_u32(weights.val[1], rowWeight));
        }
    }

    static RowSums FoldChanges(const ChangeSums& changes)
    {
        return { vaddvq_u32(changes.Lanes[0]), vaddvq_u32(changes.Lanes[1]) };
    }
};
#endif

// The vector loops of this build, where it has any.
#if LANGTON_AVX2_KERNELS
using VectorKernels = Avx2Kernels;
#elif LANGTON_NEON_KERNELS
using VectorKernels = NeonKernels;
#endif
