// PngEncoder.h: 8-bit RGB pictures as PNG files.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

// The whole file for a width by height picture (each at least 1, as PNG has it) given as red, green and
// blue bytes, row by row: no
// interlace, each row filtered the way that is likely to compress best, one IDAT chunk. The same
// pixels give the same bytes on every platform.
std::vector<std::uint8_t> EncodeRgbPng(int width, int height, std::span<const std::uint8_t> rgb);
