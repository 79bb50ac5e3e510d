// CellBits.h: one bit per grid cell, for the steppers that recompute only the cells next to a change.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "automaton/CellGrid.h"

// Bit i stands for CellGrid::Cells[i]. Zero words on both sides keep a shift by a row in range.
inline constexpr std::size_t WordBits = 64;
inline constexpr std::size_t CellWords = (GridCellCount + WordBits - 1) / WordBits;
inline constexpr std::size_t GuardWords = GridWidth / WordBits + 2;
using CellBits = std::array<std::uint64_t, CellWords + 2 * GuardWords>;

inline void SetBit(CellBits& bits, std::size_t cell, bool value)
{
    bits[GuardWords + cell / WordBits] |= std::uint64_t { value } << (cell % WordBits);
}

inline CellBits InteriorCells()
{
    CellBits bits {};
    for (int y = 1; y < GridHeight - 1; ++y)
        for (int x = 1; x < GridWidth - 1; ++x)
            SetBit(bits, CellGrid::Index(x, y), true);
    return bits;
}

// The cells that changed, and those next to them: bit i is set when bit i, i - 1, i + 1, i - GridWidth
// or i + GridWidth is set in changed. word counts the guard words.
inline std::uint64_t Neighbourhood(const CellBits& changed, std::size_t word)
{
    constexpr std::size_t rowWords = GridWidth / WordBits; // GridWidth = rowWords * 64 + rowBits
    constexpr unsigned rowBits = GridWidth % WordBits;
    static_assert(rowBits > 0 && rowBits < WordBits);
    const std::uint64_t* c = changed.data();
    return c[word] | (c[word] << 1) | (c[word - 1] >> 63) | (c[word] >> 1) | (c[word + 1] << 63)
        | (c[word - rowWords] << rowBits) | (c[word - rowWords - 1] >> (WordBits - rowBits))
        | (c[word + rowWords] >> rowBits) | (c[word + rowWords + 1] << (WordBits - rowBits));
}
