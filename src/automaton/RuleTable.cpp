#include "automaton/RuleTable.h"

#include "automaton/ParseInteger.h"
#include "automaton/ReadFile.h"

void LoadRuleTable(RuleTable& table, const char* path)
{
    ReadFile file;
    OpenFileForReading(file, path); // a failed open reads as an empty file
    ReadRuleEntries(file, table);
    CloseReadFile(file);
}

void ReadRuleEntries(ReadFile& file, RuleTable& table)
{
    for (int line = 0; line < RuleCount; ++line) {
        // Only the number at the start of a line matters, so a line of any length parses in constant memory.
        IntegerParser parser;
        ReadLine(file, [&parser](std::string_view piece) {
            if (!parser.Done())
                parser.Feed(piece);
        });
        table.Entries[static_cast<std::size_t>(line)] = EntryFromParsed(parser.Result());
    }
}
