// MixBits.h: a 64-bit mixing function, for the weights of the grid hashes.
#pragma once
#include <cstdint>

constexpr std::uint64_t MixBits(std::uint64_t value)
{
    // The SplitMix64 finaliser: every input bit affects every output bit.
    value ^= value >> 30;
    value *= 0xBF58476D1CE4E5B9u;
    value ^= value >> 27;
    value *= 0x94D049BB133111EBu;
    value ^= value >> 31;
    return value;
}
