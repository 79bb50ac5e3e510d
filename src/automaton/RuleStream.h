// RuleStream.h: the rule file read from bytes as they arrive, for a file that comes over a network.
#pragma once
#include <string_view>

#include "automaton/ParseInteger.h"
#include "automaton/RuleTable.h"

// The same lines and numbers as ReadRuleEntries makes of the same bytes, in whatever pieces they come.
struct RuleStream {
    RuleTable Table;
    IntegerParser Parser;             // the number of the line in progress
    int Line = 0;                     // lines complete so far
    bool AfterCarriageReturn = false; // a following LF belongs to the same line end
};

// Takes the next bytes of the file. Returns false once no later byte can change the table: after the
// last line that is used has ended, or once the number on that line has ended.
bool FeedRuleBytes(RuleStream& stream, std::string_view bytes);

// The end of the file, which ends the line in progress; the lines after it read as empty.
void EndRuleBytes(RuleStream& stream);
