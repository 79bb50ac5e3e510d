// SimInputs.h: what langton-sim reads: the rule table and the pattern it may start from, from files,
// pipes or standard input.
#pragma once
#include <optional>
#include <string>

#include "RlePattern.h"
#include "automaton/CellGrid.h"
#include "automaton/RuleTable.h"

// "-" as the pattern's file name stands for standard input.
inline constexpr const char* StandardInputName = "-";

// The rule table is read by ReadRuleTable (OutputFile.h), which each system has its own of: from
// anything that can be read to its end on POSIX (a regular file, a pipe, /dev/stdin, <(...)), from a
// file as the viewer opens it on Windows.

enum class PatternResult {
    Read,
    Unreadable, // the file cannot be opened or read
    Refused,    // the text is not a pattern that fits the grid
};

// Reads an RLE pattern from path ('-': standard input) and makes grid that pattern placed with its upper
// left cell at the cell given, or centred in the grid without one (RleReader). Anything but Read leaves
// grid as it was, with a one-line reason in error.
PatternResult ReadStartPattern(const std::string& path, std::optional<GridCell> at, CellGrid& grid,
                               std::string& error);
