// Colour.h: a packed 24-bit colour, red in the low byte, blue in bits 16 to 23.
#pragma once
#include <cstdint>

using Colour = std::uint32_t;

constexpr Colour MakeColour(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    return (red & 0xFFu) | ((green & 0xFFu) << 8) | ((blue & 0xFFu) << 16);
}
constexpr std::uint32_t RedOf(Colour colour) { return colour & 0xFFu; }
constexpr std::uint32_t GreenOf(Colour colour) { return (colour >> 8) & 0xFFu; }
constexpr std::uint32_t BlueOf(Colour colour) { return (colour >> 16) & 0xFFu; }
