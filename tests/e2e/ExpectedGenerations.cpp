// ExpectedGenerations.cpp: the generations the program should show, computed without a window by
// the literal in-order scan of the rules, so that the program's fast step is held to it on screen.
//
// Usage: langton-expected-generations RULE-FILE LAST
// Prints generations 0 (the seed) to LAST, one line each: the 201 rows of 321 cells, top row first,
// with no separators. A cell is its state's digit for 0 to 9 and '-' for a negative state. Stops
// quietly when the reader closes the pipe, so a reader may take only as many lines as it needs.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "automaton/CellGrid.h"
#include "automaton/RuleTable.h"
#include "automaton/TransitionStep.h"

namespace {

char CellCharacter(CellState state)
{
    if (state < 0)
        return '-';
    if (state <= 9)
        return static_cast<char>('0' + state);
    return '+'; // no table can make such a state; shown all the same
}

bool WriteGeneration(const CellGrid& grid, std::string& line)
{
    line.clear();
    for (int y = 0; y < GridHeight; ++y)
        for (int x = 0; x < GridWidth; ++x)
            line += CellCharacter(grid.At(x, y));
    line += '\n';
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
}

} // namespace

int main(int argumentCount, char** arguments)
{
    if (argumentCount != 3) {
        std::fprintf(stderr, "usage: %s RULE-FILE LAST\n", arguments[0]);
        return 2;
    }
    char* end = nullptr;
    errno = 0;
    const long last = std::strtol(arguments[2], &end, 10);
    if (errno != 0 || *end != '\0' || last < 0) {
        std::fprintf(stderr, "%s: LAST must be a generation number\n", arguments[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN); // a closed pipe ends the loop through the failed write instead

    RuleTable rules;
    LoadRuleTable(rules, arguments[1]);
    auto current = std::make_unique<CellGrid>();
    auto next = std::make_unique<CellGrid>();
    PlaceSeed(*current);

    std::string line;
    line.reserve(GridCellCount + 1);
    if (!WriteGeneration(*current, line))
        return 0;
    for (long generation = 1; generation <= last; ++generation) {
        ComputeGenerationByScan(*current, rules, *next);
        std::swap(current, next);
        *next = CellGrid {};
        if (!WriteGeneration(*current, line))
            return 0;
    }
    std::fflush(stdout);
    return 0;
}
