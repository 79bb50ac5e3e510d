// RuleTable.h: the transition rules, read once at start-up.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

// All digits but the last are the neighbourhood key; the last is the new state.
using RuleEntry = std::int32_t;

inline constexpr int RuleCount = 219;               // lines taken from the file
inline constexpr int RuleTableSize = RuleCount + 2; // two spare entries, never read
inline constexpr const char* RuleFileName = "langton.txt";

struct RuleTable {
    std::array<RuleEntry, RuleTableSize> Entries {};
};

struct ReadFile;

// A missing file is not an error: every line then reads as empty, so the table stays 0.
void LoadRuleTable(RuleTable& table, const char* path = RuleFileName);

// The first RuleCount lines of an open reader, one entry each; the spare entries are left alone.
void ReadRuleEntries(ReadFile& file, RuleTable& table);

// C++ division truncates toward zero, which is what keys of negative entries need.
constexpr std::int32_t RuleKey(RuleEntry entry) { return entry / 10; }
constexpr std::int32_t NewState(RuleEntry entry) { return entry % 10; }

// The low 32 bits of a parsed line, as two's complement.
constexpr RuleEntry EntryFromParsed(std::int64_t parsed)
{
    return static_cast<RuleEntry>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(parsed)));
}
