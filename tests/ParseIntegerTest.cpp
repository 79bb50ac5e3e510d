/*
 * Pins down how rule text becomes a number and how that number becomes an entry's parts. A table
 * of cases holds ParseInteger to its grammar: blanks, one sign, a $ or % prefix, then digits up to
 * the first byte that does not fit. Other tests narrow the result to an entry, split entries into
 * key and state, and feed IntegerParser byte by byte.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "automaton/ParseInteger.h"
#include "automaton/RuleTable.h"

namespace {

// Each case is named for what it shows, so that a failure reads as the rule it breaks.
struct ParseCase {
    // Also becomes the end of the test's name, so it must be unique and hold only letters, digits
    // or underscores.
    const char* Name;
    std::string Text;
    std::int64_t Expected;
};

// The text as a C++ literal, so that blanks and control bytes show in a failure message.
void PrintTo(const ParseCase& item, std::ostream* out)
{
    constexpr const char* hexDigits = "0123456789ABCDEF";
    *out << '"';
    for (const char character : item.Text) {
        // Plain char may be signed: 0xB5 would then be negative, and the shift would index before
        // hexDigits. Unsigned, it gives the digits B and 5.
        const auto byte = static_cast<unsigned char>(character);
        if (character == '"' || character == '\\')
            *out << '\\' << character;
        else if (character == '\t')
            *out << "\\t";
        else if (character == '\n')
            *out << "\\n";
        else if (character == '\v')
            *out << "\\v";
        else if (byte >= 0x20 && byte < 0x7F)
            *out << character;
        else
            *out << "\\x" << hexDigits[byte >> 4] << hexDigits[byte & 0xF];
    }
    *out << "\" -> " << item.Expected;
}

class ParseIntegerCases : public testing::TestWithParam<ParseCase> { };

TEST_P(ParseIntegerCases, GivesTheValue)
{
    // PrintToString finds PrintTo through ParseCase's namespace, so the two must stay in the same
    // one.
    EXPECT_EQ(ParseInteger(GetParam().Text), GetParam().Expected) << testing::PrintToString(GetParam());
}

// Only the low 64 bits survive: 18446744073709551617 is 2^64 + 1 and gives 1, and
// $1FFFFFFFFFFFFFFFF loses its leading 1, which leaves all ones, -1. The byte strings are split
// because a hex escape would take in the digits after it.
INSTANTIATE_TEST_SUITE_P(
    ParseInteger, ParseIntegerCases,
    testing::Values(ParseCase { "LeadingZeros", "000012", 12 },
                    ParseCase { "BlanksAndPlus", "  +000030", 30 },
                    ParseCase { "TabsAndMinus", "\t\t-45", -45 }, ParseCase { "StopsAtALetter", "12abc", 12 },
                    ParseCase { "HexUpperCase", "$1F", 31 }, ParseCase { "HexLowerCase", "$ff", 255 },
                    ParseCase { "NegativeHex", "-$10", -16 }, ParseCase { "Binary", "%101", 5 },
                    ParseCase { "BinaryStopsAtTwo", "%102", 2 }, ParseCase { "Empty", "", 0 },
                    ParseCase { "BlanksOnly", "   ", 0 }, ParseCase { "NoDigits", "abc", 0 },
                    ParseCase { "TwoMinuses", "--5", 0 }, ParseCase { "PlusThenMinus", "+-5", 0 },
                    ParseCase { "BlankAfterSign", "- 5", 0 }, ParseCase { "HexPrefixAlone", "$", 0 },
                    ParseCase { "TwoHexPrefixes", "$$1", 0 }, ParseCase { "BinaryPrefixAlone", "%", 0 },
                    ParseCase { "VerticalTabIsNoBlank", "\v5", 0 },
                    ParseCase { "NewlineIsNoBlank", "\n5", 0 }, ParseCase { "StopsAtABlank", "1 2", 1 },
                    ParseCase { "ByteOrderMarkIsNoBlank",
                                "\xEF\xBB\xBF"
                                "12",
                                0 },
                    ParseCase { "StopsAtAHighByte",
                                "7\xB5"
                                "9",
                                7 },
                    // 64-bit accumulation wraps without a check.
                    ParseCase { "Int64Max", "9223372036854775807", INT64_MAX },
                    ParseCase { "WrapsToInt64Min", "9223372036854775808", INT64_MIN },
                    ParseCase { "WrapsPast2To64", "18446744073709551617", 1 },
                    ParseCase { "NegativeInt64Min", "-9223372036854775808", INT64_MIN },
                    ParseCase { "HexAllOnes", "$FFFFFFFFFFFFFFFF", -1 },
                    ParseCase { "HexWrapsPast64Bits", "$1FFFFFFFFFFFFFFFF", -1 }),
    [](const testing::TestParamInfo<ParseCase>& item) { return std::string(item.param.Name); });

struct EntryCase {
    std::string Text;
    RuleEntry Expected;
};

TEST(ParseInteger, EntriesKeepTheLow32Bits)
{
    // 4294967309 is 2^32 + 13 and gives 13. The twenty nines overflow 64 bits while being parsed,
    // but that leaves their low 32 bits intact.
    const EntryCase cases[] = {
        { "2147483647", 2147483647 },
        { "2147483648", INT32_MIN },
        { "4294967296", 0 },
        { "4294967309", 13 },
        { "-2147483649", INT32_MAX },
        { "$FFFFFFFF", -1 },
        { "99999999999999999999", static_cast<RuleEntry>(0x630FFFFFu) },
    };
    for (const auto& item : cases)
        EXPECT_EQ(EntryFromParsed(ParseInteger(item.Text)), item.Expected) << item.Text;
}

TEST(ParseInteger, StopsListeningOnceTheNumberEnds)
{
    IntegerParser parser;
    EXPECT_TRUE(parser.Feed(static_cast<unsigned char>('4')));
    // The byte that ends the number is itself refused, and the 7 after it must not turn 4 into 47.
    EXPECT_FALSE(parser.Feed(static_cast<unsigned char>('x')));
    EXPECT_FALSE(parser.Feed(static_cast<unsigned char>('7')));
    EXPECT_TRUE(parser.Done());
    EXPECT_EQ(parser.Result(), 4);
}

// Both round toward zero, so key * 10 + state gives the entry back: -15 splits into -1 and -5,
// where flooring would give -2 and 5.
TEST(RuleKeyAndState, TruncateTowardZero)
{
    EXPECT_EQ(RuleKey(15), 1);
    EXPECT_EQ(NewState(15), 5);
    EXPECT_EQ(RuleKey(-15), -1);
    EXPECT_EQ(NewState(-15), -5);
    EXPECT_EQ(RuleKey(12), 1);
    EXPECT_EQ(NewState(12), 2);
}

} // namespace
