// TestTables.h: rule tables the tests build on.
#pragma once
#include <initializer_list>
#include <string>

#include "automaton/RuleTable.h"

// Langton's own table, as the program loads it.
inline RuleTable LangtonsTable()
{
    RuleTable table;
    LoadRuleTable(table, (std::string(LANGTON_DATA_DIR) + "/langton.txt").c_str());
    return table;
}

// A table holding these entries first and 0 after them.
inline RuleTable TableOf(std::initializer_list<RuleEntry> entries)
{
    RuleTable table;
    std::size_t i = 0;
    for (const RuleEntry entry : entries)
        table.Entries[i++] = entry;
    return table;
}
