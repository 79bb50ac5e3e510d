// GridText.h: grids and rule tables as plain text.
#pragma once
#include <string>

#include "automaton/CellGrid.h"
#include "automaton/RuleTable.h"

// One line per row, y = 0 first; each line the row's states from x = 0, in decimal, one space apart.
std::string GridAsText(const CellGrid& grid);

// Every entry of the table, the two spare ones included, one decimal number per line.
std::string RuleTableAsText(const RuleTable& table);
