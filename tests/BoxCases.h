// BoxCases.h: boxes filled in a 640 by 480 back buffer, and the pixels each must colour: over the edges
// they are clipped. The back buffer's test and each layer's test of what reaches the window share them.
#pragma once
#include <set>
#include <utility>
#include <vector>

inline constexpr int BoxCaseWidth = 640;
inline constexpr int BoxCaseHeight = 480;

struct BoxCase {
    const char* Name;
    int X, Y, Width, Height;
    std::set<std::pair<int, int>> Coloured;
};

inline const std::vector<BoxCase> BoxCases = {
    { "beyond the right edge", 640, 10, 2, 2, {} },
    { "beyond the bottom edge", 10, 480, 2, 2, {} },
    { "over the right edge", 639, 0, 2, 2, { { 639, 0 }, { 639, 1 } } },
    { "lowest rightmost cell", 638, 400, 2, 2, { { 638, 400 }, { 639, 400 }, { 638, 401 }, { 639, 401 } } },
    { "over the upper left corner", -1, -1, 2, 2, { { 0, 0 } } },
    { "over the bottom edge", 0, 479, 2, 2, { { 0, 479 }, { 1, 479 } } },
    { "inside", 100, 50, 2, 2, { { 100, 50 }, { 101, 50 }, { 100, 51 }, { 101, 51 } } },
    { "wider than a cell, over two tiles",
      6,
      7,
      5,
      3,
      { { 6, 7 },
        { 7, 7 },
        { 8, 7 },
        { 9, 7 },
        { 10, 7 },
        { 6, 8 },
        { 7, 8 },
        { 8, 8 },
        { 9, 8 },
        { 10, 8 },
        { 6, 9 },
        { 7, 9 },
        { 8, 9 },
        { 9, 9 },
        { 10, 9 } } },
};
