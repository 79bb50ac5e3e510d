#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "automaton/ParseInteger.h"
#include "automaton/RuleTable.h"

namespace {

struct ParseCase {
    std::string Text;
    std::int64_t Expected;
};

class ParseIntegerCases : public testing::TestWithParam<ParseCase> { };

TEST_P(ParseIntegerCases, GivesTheValue)
{
    EXPECT_EQ(ParseInteger(GetParam().Text), GetParam().Expected) << '"' << GetParam().Text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    ParseInteger, ParseIntegerCases,
    testing::Values(ParseCase { "000012", 12 }, ParseCase { "  +000030", 30 }, ParseCase { "\t\t-45", -45 },
                    ParseCase { "12abc", 12 }, ParseCase { "$1F", 31 }, ParseCase { "$ff", 255 },
                    ParseCase { "-$10", -16 }, ParseCase { "%101", 5 }, ParseCase { "%102", 2 },
                    ParseCase { "", 0 }, ParseCase { "   ", 0 }, ParseCase { "abc", 0 },
                    ParseCase { "--5", 0 }, ParseCase { "+-5", 0 }, ParseCase { "- 5", 0 },
                    ParseCase { "$", 0 }, ParseCase { "$$1", 0 }, ParseCase { "%", 0 },
                    ParseCase { "\v5", 0 }, ParseCase { "\n5", 0 }, ParseCase { "1 2", 1 },
                    ParseCase { "\xEF\xBB\xBF"
                                "12",
                                0 },
                    ParseCase { "7\xB5"
                                "9",
                                7 },
                    // 64-bit accumulation wraps without a check.
                    ParseCase { "9223372036854775807", INT64_MAX },
                    ParseCase { "9223372036854775808", INT64_MIN }, ParseCase { "18446744073709551617", 1 },
                    ParseCase { "-9223372036854775808", INT64_MIN }, ParseCase { "$FFFFFFFFFFFFFFFF", -1 },
                    ParseCase { "$1FFFFFFFFFFFFFFFF", -1 }),
    [](const testing::TestParamInfo<ParseCase>& item) { return "Case" + std::to_string(item.index); });

struct EntryCase {
    std::string Text;
    RuleEntry Expected;
};

TEST(ParseInteger, EntriesKeepTheLow32Bits)
{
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
    EXPECT_FALSE(parser.Feed(static_cast<unsigned char>('x')));
    EXPECT_FALSE(parser.Feed(static_cast<unsigned char>('7')));
    EXPECT_TRUE(parser.Done());
    EXPECT_EQ(parser.Result(), 4);
}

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
