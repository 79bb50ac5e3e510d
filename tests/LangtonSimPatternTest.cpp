// langton-sim's RLE patterns: the text it writes, the patterns it reads and refuses, and runs that go on
// from a pattern it wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramLoop.h"
#include "RlePattern.h"
#include "SanitizedBuild.h"
#include "SimTool.h"
#include "TempFile.h"
#include "automaton/CellGrid.h"
#include "automaton/FastForward.h"
#include "automaton/RuleTable.h"

namespace {

// New states 8 and 9 beside Langton's own.
constexpr const char* EightAndNineTable = "000009\n999998\n888889\n000018\n";

// Every interior cell a random state from 0 to highest, the frame 0.
CellGrid RandomGrid(unsigned seed, int highest)
{
    // The fixed seed makes a failing grid come back on the next run. The numbers of mt19937 are
    // set by the standard, those of uniform_int_distribution are not, so two standard libraries
    // can give different grids and no test may count on a particular cell.
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> state(0, highest);
    CellGrid grid;
    // The loops leave out row and column 0, row GridHeight - 1 and column GridWidth - 1, because
    // the reader refuses a state other than 0 there and the text could not be read back. One cell
    // in three is set to 0 before the distribution is asked; with highest 1 about two thirds end
    // up 0, which gives runs worth counting.
    for (int y = 1; y < GridHeight - 1; ++y)
        for (int x = 1; x < GridWidth - 1; ++x)
            grid.At(x, y) = generator() % 3 == 0 ? 0 : state(generator);
    return grid;
}

// A refused grid only marks the test as failed and does not stop it, so the caller still gets
// whatever the text holds, here the empty string it started as.
std::string RleOf(const CellGrid& grid)
{
    std::string text;
    std::string error;
    EXPECT_TRUE(GridAsRle(grid, text, error)) << error;
    return text;
}

// The grid read from the text fed in pieces of the given size (0: all at once), placed at the cell given
// or centred; the error when refused.
bool ReadPattern(const std::string& text, std::size_t piece, CellGrid& grid, std::string& error,
                 std::optional<GridCell> place = std::nullopt)
{
    // The place goes in at construction since it is already needed at the header: whether the
    // pattern fits is judged there, before any row is read.
    RleReader reader(place);
    // The step is kept at 1 or more. An empty text never enters the loop, so Finish alone has to
    // refuse it.
    const std::size_t step = piece == 0 ? std::max<std::size_t>(text.size(), 1) : piece;
    // Feeding stops once the reader has met the closing '!' or has refused a piece. The last piece
    // may be shorter than the step, as substr cuts it at the end of the text.
    for (std::size_t at = 0; at < text.size() && !reader.Done(); at += step)
        if (!reader.Feed(std::string_view(text).substr(at, step)))
            break;
    // Finish is called after a refused piece too, and must then still report failure. It is also
    // what finds a text that merely stops, such as one without its '!'.
    const bool read = reader.Finish();
    error = reader.Error();
    // The grid is touched only after the whole text was accepted, so on a refusal the caller's
    // grid keeps its cells; the refusal tests compare it with a copy.
    if (read)
        reader.PlaceInto(grid);
    return read;
}

TEST(RlePattern, NamesStatesByTheirLettersWithRunsAndRowEnds)
{
    CellGrid grid;
    // The states stand on both sides of each change in the naming. A to X are 1 to 24; from 25 a
    // first letter p to y counts the full 24s, so 25 is pA, 48 is pX, 49 is qA, and 255 = 10 * 24
    // + 15 is yO.
    const int states[] = { 1, 8, 9, 24, 25, 48, 49, 255 };
    for (int at = 0; at < 8; ++at)
        grid.At(at + 1, 1) = states[at];
    for (int x = 9; x < 12; ++x)
        grid.At(x, 1) = 2;
    // This is the last cell inside the frame. The empty column and row after it must leave no
    // trace in the text.
    grid.At(319, 199) = 7;
    // Row 0 is empty, hence the first '$'. Row 1 opens with the empty column 0, then the eight
    // states and 3B for columns 9 to 11. From row 1 to row 199 are 198 row ends, and 319 empty
    // cells come before the G, state 7.
    EXPECT_EQ(RleOf(grid), "x = 321, y = 201\n$.AHIXpApXqAyO3B198$319.G!\n");
    EXPECT_EQ(RleOf(CellGrid {}), "x = 321, y = 201\n!\n");
}

TEST(RlePattern, LinesStayWithinSeventyCharactersAndNeverSplitARun)
{
    // The three grids wrap differently: up to 255 most states take two letters, up to 9 they take
    // one, and with only 0 and 1 there are more and longer runs with counts.
    for (const CellGrid& grid : { RandomGrid(1, 255), RandomGrid(2, 9), RandomGrid(3, 1) }) {
        const std::string text = RleOf(grid);
        std::istringstream lines(text);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, "x = 321, y = 201");
        std::string body;
        while (std::getline(lines, line)) {
            EXPECT_LE(line.size(), RleLineLimit) << line;
            ASSERT_FALSE(line.empty());
            // A line ends after a whole run or row end: never on a count or a state's first letter.
            const char last = line.back();
            // A digit at the end would part a count from its state, which the reader refuses as a
            // run count that ends the line.
            EXPECT_FALSE(last >= '0' && last <= '9') << line;
            // The letters p to y only ever open a two-letter state, so one of them at the end
            // means the pair was split.
            EXPECT_FALSE(last >= 'p' && last <= 'y') << line;
            body += line;
        }
        EXPECT_EQ(body.back(), '!');
        EXPECT_EQ(text.back(), '\n');
    }
}

TEST(RlePattern, RefusesStatesWithoutLettersAndNamesTheCell)
{
    // 256 is the first state past yO, the last name there is; the two negative ones lie below the
    // range. All three fit in a cell but have no letters.
    for (const CellState state : { -1, -9, 256 }) {
        SCOPED_TRACE(state);
        CellGrid grid = RandomGrid(4, 7);
        // The other cells hold 0 to 7, so this is the only one that can be refused and the message
        // has to name it.
        grid.At(5, 7) = state;
        // The text starts filled so that a refusal which had already written part of the pattern
        // would show.
        std::string text = "untouched";
        std::string error;
        EXPECT_FALSE(GridAsRle(grid, text, error));
        EXPECT_EQ(text, "untouched");
        EXPECT_NE(error.find("cell (5, 7)"), std::string::npos) << error;
        EXPECT_NE(error.find(std::to_string(state)), std::string::npos) << error;
    }
}

// Centred, as without --at: the grid's size puts it at (0, 0).
TEST(RlePattern, ReadsBackWhatItWritesInPiecesOfAnySize)
{
    CellGrid seeded;
    PlaceSeed(seeded);
    for (const CellGrid& grid : { seeded, RandomGrid(5, 255), RandomGrid(6, 9), CellGrid {} }) {
        const std::string text = RleOf(grid);
        // Pieces of 1 cut every count, letter pair and header field between two calls, so the
        // reader has to carry its position and half-read items from one Feed to the next. Pieces
        // of 7 cut at shifting places, and 0 hands over the text whole.
        for (const std::size_t piece : { 0u, 1u, 7u, 4096u }) {
            SCOPED_TRACE(piece);
            CellGrid read = RandomGrid(7, 3); // overwritten whole
            std::string error;
            ASSERT_TRUE(ReadPattern(text, piece, read, error)) << error;
            EXPECT_EQ(read.Cells, grid.Cells);
        }
    }
}

TEST(RlePattern, ReadsThePatternsOfOtherPrograms)
{
    // A glider as general programs write it: comments, a rule, b and o, spaces, other line ends, text
    // after the '!', a byte-order mark, the header's fields in another order; and the same in the
    // multi-state letters.
    CellGrid glider;
    // The glider's cells with (10, 10) added: 'bo' sets column 1 of row 0, '2bo' column 2 of row
    // 1, and '3o' columns 0 to 2 of row 2.
    for (const auto& [x, y] : { std::pair { 11, 10 }, { 12, 11 }, { 10, 12 }, { 11, 12 }, { 12, 12 } })
        glider.At(x, y) = 1;
    // 'b' and '.' both mean 0, 'o' and 'A' both mean 1. Only '$' ends a row: in the second text
    // the line breaks after '2b', yet the 'o' on the next line still belongs to row 1.
    const char* const texts[] = {
        "#N Glider\n#C A comment line.\nx = 3, y = 3, rule = B3/S23\nbo$2bo$3o!\n",
        "x=3,y=3,rule=LangtonsLoops:T321,201\r\nbo$2b\r\no$3o!",
        "#comment\rx = 3, y = 3\r.A$\r2.A$\r3A!\r",
        "  x = 3 , y = 3\n\n b o $ 2b o $\n#C between rows\n3o !garbage after the end\x01",
        "x = 4, y = 5\nbo$2bo$3o$$!\n", // smaller than its header
        "\xEF\xBB\xBFx = 3, y = 3\r\nbo$2bo$3o!\r\n",
        "\xEF\xBB\xBF#C a comment\nrule = B3/S23, x = 3, y = 3\nbo$2bo$3o!",
        "y = 3, rule = LangtonsLoops:T321,201 , x=3\nbo$2bo$3o!",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        CellGrid read;
        std::string error;
        // The place is given because centring goes by the header's size: the text that claims 4 by
        // 5 would otherwise land on other cells than those that claim 3 by 3.
        ASSERT_TRUE(ReadPattern(text, 0, read, error, GridCell { 10, 10 })) << error;
        EXPECT_EQ(read.Cells, glider.Cells);
    }
}

TEST(RlePattern, CentresAPatternGivenNoPlace)
{
    // Upper left cell at ((321 - x) / 2, (201 - y) / 2), rounded down.
    const struct {
        const char* Text;
        int X;
        int Y;
    } cases[] = {
        { "x = 3, y = 3\nbo$2bo$3o!", 159, 99 },
        { "x = 4, y = 2\nbo$2bo!", 158, 99 },
        { "x = 320, y = 200\n$bo!", 0, 0 },
        { "x = 1, y = 1\no!", 160, 100 },
    };
    // For 3 by 3 the corner is (318 / 2, 198 / 2) = (159, 99). For 4 by 2 it is 317 / 2 and 199 /
    // 2, rounded down to (158, 99). The 320 by 200 pattern goes to (0, 0), and its only state is
    // at (1, 1), just off the frame.
    for (const auto& [text, x, y] : cases) {
        SCOPED_TRACE(text);
        CellGrid expected;
        CellGrid given;
        std::string error;
        // The same text is read twice, once at the place worked out by hand and once with none, so
        // only the choice of place can make the two grids differ.
        ASSERT_TRUE(ReadPattern(text, 0, expected, error, GridCell { x, y })) << error;
        ASSERT_TRUE(ReadPattern(text, 0, given, error)) << error;
        EXPECT_EQ(given.Cells, expected.Cells);
        // Two empty grids would be equal as well; this makes sure that a state was really placed.
        EXPECT_NE(given.Cells, CellGrid {}.Cells);
    }
}

// One refused text, used twice: fed straight to the reader, and given to the tool as a file. A new
// case is therefore held to both, and its message must read the same in both.
struct MalformedPattern {
    const char* Name;
    // A std::string and not a C string, since some cases hold NUL bytes. Those give their length
    // by hand: the text of NulByte is 12 header characters, a line end and 3 more, so 16.
    std::string Text;
    std::optional<GridCell> At; // --at; none: centred
    const char* Expected;       // the start of the message: "line L, column C: " and some of the reason
};

// The same refusals as fuzz/corpus-pattern/, which the pattern fuzzer starts from.
const MalformedPattern MalformedPatterns[] = {
    { "Empty", "", GridCell { 0, 0 }, "line 1, column 1: the text ends before the header" },
    { "NoHeader", "bo$2bo$3o!\n", GridCell { 0, 0 }, "line 1, column 1: expected the header" },
    { "BinaryHeader", std::string("x = \0\0", 6), GridCell { 0, 0 },
      "line 1, column 5: expected the header 'x = WIDTH, y = "
      "HEIGHT', found the byte 0x00" },
    { "BinaryText", "\xFF\xD8\xFF\xE0", GridCell { 0, 0 },
      "line 1, column 1: expected the header 'x = WIDTH, y = HEIGHT', "
      "found the byte 0xFF" },
    { "HeaderWithoutY", "x = 3\n!", GridCell { 0, 0 }, "line 1, column 1: the header gives no y" },
    { "HeaderWithoutEquals", "x 3, y = 3\n!", GridCell { 0, 0 }, "line 1, column 3: expected '='" },
    { "HeaderWithoutComma", "x = 3; y = 3\n!", GridCell { 0, 0 }, "line 1, column 6: expected ','" },
    { "HeaderFieldTwice", "x = 3, x = 4, y = 1\n!", GridCell { 0, 0 },
      "line 1, column 8: the header gives x twice" },
    { "UnknownHeaderField", "x = 3, y = 3, z = 4\n!", GridCell { 0, 0 },
      "line 1, column 15: unknown header field 'z'" },
    { "HeaderSizeMissing", "x = , y = 3\n!", GridCell { 0, 0 },
      "line 1, column 5: the header's x needs a whole number" },
    { "HeaderSizeOverflows", "x = 99999999999999999999, y = 3\n!", GridCell { 0, 0 },
      "line 1, column 5: the x of the "
      "header is too large" },
    { "TooWide", "x = 322, y = 3\n!", GridCell { 0, 0 }, "line 1, column 5: a pattern 322 cells wide" },
    { "TooHighWhereItIsPlaced", "x = 3, y = 3\n!", GridCell { 0, 199 },
      "line 1, column 12: a pattern 3 cells high, placed "
      "at (0, 199)" },
    { "WholeGridMovedRight", "x = 321, y = 201\n!", GridCell { 1, 0 },
      "line 1, column 5: a pattern 321 cells wide" },
    { "MissingEnd", "x = 3, y = 3\nbo$2bo$3o", GridCell { 5, 5 },
      "line 2, column 10: the text ends without the closing '!'" },
    { "UnknownLetter", "x = 3, y = 3\n3z!", GridCell { 0, 0 },
      "line 2, column 2: unknown state or mark 'z'" },
    { "UpperCaseBeyondX", "x = 3, y = 3\nY!", GridCell { 0, 0 },
      "line 2, column 1: unknown state or mark 'Y'" },
    { "HighByte", "x = 3, y = 3\nb\x80!", GridCell { 0, 0 },
      "line 2, column 2: unknown state or mark the byte 0x80" },
    { "NulByte", std::string("x = 3, y = 3\nb\0!", 16), GridCell { 0, 0 },
      "line 2, column 2: unknown state or mark the "
      "byte 0x00" },
    { "CountOfZero", "x = 3, y = 3\n0o!", GridCell { 0, 0 },
      "line 2, column 1: a run count begins with a digit 1 to 9" },
    { "CountOverflows", "x = 3, y = 3\n99999999999999999999o!", GridCell { 0, 0 },
      "line 2, column 1: the run count is too "
      "large" },
    { "CountWithoutState", "x = 3, y = 3\n3!", GridCell { 0, 0 },
      "line 2, column 2: a run count before '!'" },
    { "CountEndsTheLine", "x = 3, y = 3\nb2\no!", GridCell { 0, 0 },
      "line 2, column 2: the run count 2 ends the line" },
    { "CountThenBlank", "x = 3, y = 3\n2 o!", GridCell { 0, 0 },
      "line 2, column 1: the run count 2 must be followed "
      "directly" },
    { "CountAtTheEnd", "x = 3, y = 3\n12", GridCell { 0, 0 },
      "line 2, column 1: the text ends after a run count" },
    { "BadSecondLetter", "x = 3, y = 3\npZ!", GridCell { 0, 0 },
      "line 2, column 2: expected a letter A to X after 'p'" },
    { "StateAbove255", "x = 3, y = 3\n2yP!", GridCell { 0, 0 },
      "line 2, column 1: the state yP (256) is above 255" },
    { "RowTooLong", "x = 3, y = 3\nbo$4o!", GridCell { 5, 5 },
      "line 2, column 4: row 2 of the pattern is longer than the "
      "header's x = 3" },
    { "TooManyRows", "x = 3, y = 1\no$o!", GridCell { 5, 5 },
      "line 2, column 3: the pattern has more rows than the "
      "header's y = 1" },
    { "StateOnTheTopRow", "x = 3, y = 3\n2bA!", GridCell { 5, 0 },
      "line 2, column 3: the state 1 falls on the grid's frame, "
      "at cell (7, 0)" },
    { "StateOnTheLeftColumn", "x = 3, y = 3\n$C!", GridCell { 0, 4 },
      "line 2, column 2: the state 3 falls on the grid's "
      "frame, at cell (0, 5)" },
    { "RunOntoTheRightColumn", "x = 3, y = 3\n$$b2o!", GridCell { 318, 5 },
      "line 2, column 4: the state 1 falls on the "
      "grid's frame, at cell (320, 7)" },
    { "StateOnTheBottomRow", "x = 321, y = 201\n200$160.G!", GridCell { 0, 0 },
      "line 2, column 9: the state 7 falls on the "
      "grid's frame, at cell (160, 200)" },
    { "LongLine", "x = 3, y = 3\n" + std::string(RleReader::LongestLine + 1, ' ') + "!", GridCell { 0, 0 },
      "line 2, column 1048577: the line is longer than 1 MiB" },
    // A byte-order mark is skipped, and the columns are counted after it; half of one is no mark.
    { "MarkThenBadHeader", "\xEF\xBB\xBFx = 3; y = 3\n!", GridCell { 0, 0 },
      "line 1, column 6: expected ','" },
    { "HalfAMark", "\xEF\xBBx = 3, y = 3\n!", std::nullopt,
      "line 1, column 1: expected the header 'x = WIDTH, y = HEIGHT', found the byte 0xEF" },
    { "MarkOnTheSecondLine", "x = 3, y = 3\n\xEF\xBB\xBFo!", std::nullopt,
      "line 2, column 1: unknown state or mark the byte 0xEF" },
    // The fields in any order, the rule's value up to the next field.
    { "RuleThenOnlyX", "rule = B3/S23, x = 3\n!", std::nullopt, "line 1, column 1: the header gives no y" },
    { "RuleTwice", "x = 3, rule = a, y = 3, rule = b\n!", std::nullopt,
      "line 1, column 25: the header gives rule twice" },
    { "UnknownFieldAfterRule", "rule = B3/S23:T9,9, z = 4, x = 3, y = 3\n!", std::nullopt,
      "line 1, column 21: unknown header field 'z' (the fields are x, y and rule)" },
    // Without --at the pattern is centred; on the frame, the refusal names a place that keeps it clear, or
    // says that none does.
    { "TooWideCentred", "x = 400, y = 3\n!", std::nullopt,
      "line 1, column 5: a pattern 400 cells wide does not fit the grid's 321 columns" },
    { "TooHighWhereItIsPut", "x = 3, y = 3\n!", GridCell { 5, 199 },
      "line 1, column 12: a pattern 3 cells high, placed at (5, 199) by --at, does not fit the grid's 201 "
      "rows: its upper left cell can go to row 198 at most" },
    { "TightAtTheCorner", "x = 3, y = 3, rule = B3/S23\nbo$2bo$3o!", GridCell { 0, 0 },
      "line 2, column 2: the state 1 falls on the grid's frame, at cell (1, 0), with the pattern placed at "
      "(0, 0) by --at; the frame (row 0 and 200, column 0 and 320) must hold 0, and --at 1,1 keeps the "
      "pattern off it" },
    { "TightAtTheFarCorner", "x = 3, y = 3\nbo$2bo$3o!", GridCell { 318, 198 },
      "line 2, column 6: the state 1 falls on the grid's frame, at cell (320, 199), with the pattern placed "
      "at (318, 198) by --at; the frame (row 0 and 200, column 0 and 320) must hold 0, and --at 317,197 "
      "keeps the pattern off it" },
    { "WideCentred", "x = 320, y = 3\n$A!", std::nullopt,
      "line 2, column 2: the state 1 falls on the grid's frame, at cell (0, 100), with the pattern placed at "
      "(0, 99) to centre it; the frame (row 0 and 200, column 0 and 320) must hold 0, and --at 1,99 keeps "
      "the pattern off it" },
    { "GridWideOnTheFrame", "x = 321, y = 3\nA318.A!", std::nullopt,
      "line 2, column 1: the state 1 falls on the grid's frame, at cell (0, 99), with the pattern placed at "
      "(0, 99) to centre it; the frame (row 0 and 200, column 0 and 320) must hold 0, and no --at keeps "
      "this 321 by 3 pattern off it" },
    { "WiderThanTheInside", "x = 320, y = 3\n$A318.A!", GridCell { 1, 1 },
      "line 2, column 7: the state 1 falls on the grid's frame, at cell (320, 2), with the pattern placed at "
      "(1, 1) by --at; the frame (row 0 and 200, column 0 and 320) must hold 0, and no --at keeps this 320 "
      "by 3 pattern off it" },
    // Malformed text after a state on the frame is refused for what it is.
    { "FrameThenMalformed", "x = 3, y = 3\no$3z!", GridCell { 0, 0 },
      "line 2, column 4: unknown state or mark 'z'" },
};

// Named by its case in test listings, not dumped as bytes.
void PrintTo(const MalformedPattern& pattern, std::ostream* out) { *out << pattern.Name; }

class RlePatternRefusal : public testing::TestWithParam<MalformedPattern> { };

TEST_P(RlePatternRefusal, SaysWhereAndWhyWhateverThePieces)
{
    const MalformedPattern& pattern = GetParam();
    // The line and column in the message must not depend on how the text was cut, so the reader
    // has to count them across pieces and not within one.
    for (const std::size_t piece : { 0u, 1u, 3u }) {
        SCOPED_TRACE(piece);
        // The grid is filled beforehand so that clearing it or placing part of a pattern would
        // show in the comparison below.
        CellGrid grid = RandomGrid(8, 5);
        const CellGrid before = grid;
        std::string error;
        EXPECT_FALSE(ReadPattern(pattern.Text, piece, grid, error, pattern.At));
        // Only the beginning is compared, so a case may leave off the rest of the message. The
        // column is that of the run, not of the cell: '$$b2o!' at (318, 5) puts its two states at
        // columns 319 and 320 of row 7, and the message gives column 4, where '2o' starts, but
        // names cell (320, 7).
        EXPECT_EQ(error.substr(0, std::string_view(pattern.Expected).size()), pattern.Expected) << error;
        EXPECT_EQ(grid.Cells, before.Cells);
        if (pattern.Text.size() > 100000)
            break; // byte by byte it says the same, only slowly
    }
}

// The case's name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits only, as googletest demands.
INSTANTIATE_TEST_SUITE_P(Malformed, RlePatternRefusal, testing::ValuesIn(MalformedPatterns),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

// The dump of generation `generations` run from the seed.
std::string SeedDumpAt(const RuleTable& rules, std::int64_t generations)
{
    // The expected dump is worked out inside the test process with FastForward, so it does not
    // depend on the tool's own handling of patterns.
    CellGrid grid;
    PlaceSeed(grid);
    FastForward(grid, rules, generations);
    return ExpectedDump(grid);
}

TEST(LangtonSimPattern, GoesOnFromThePatternItWroteAsIfNeverStopped)
{
    TempDirectory directory;
    directory.Write("odd.txt", EightAndNineTable);
    // First 0 writes the seed itself, and Then 0 only reads the pattern and dumps it, so both ends
    // are covered without a step between. The rows marked Long are left out of sanitized builds.
    const struct {
        const char* Rules;
        std::int64_t First;
        std::int64_t Then;
        bool Long;
    } cases[] = {
        { "langton.txt", 0, 1, false },    { "langton.txt", 1, 0, false },
        { "langton.txt", 150, 37, false }, { "langton.txt", 1000, 500, true },
        { "langton.txt", 4700, 90, true }, { "odd.txt", 3, 4, false },
        { "odd.txt", 200, 21, false },
    };
    // The rule file is copied in because the tool is given bare file names, which are looked up in
    // the temporary folder.
    directory.Write("langton.txt", ReadWhole(LangtonsRuleFile));
    for (const auto& [rules, first, then, isLong] : cases) {
        if (isLong && SanitizedBuild)
            continue;
        SCOPED_TRACE(std::string(rules) + " " + std::to_string(first) + " + " + std::to_string(then));
        const std::string ruleOption = std::string("--rules ") + rules;
        // The first run leaves the pattern in grid.rle and the second goes on from it. Every case
        // writes the same file, so the two runs must stay in this order and both must succeed
        // before the dumps are compared.
        const RunResult written
            = RunSim(directory, ruleOption + " --generations " + std::to_string(first) + " --rle grid.rle");
        ASSERT_EQ(written.ExitCode, 0) << written.Err;
        const RunResult resumed = RunSim(
            directory, ruleOption + " --start grid.rle --generations " + std::to_string(then) + " --dump -");
        ASSERT_EQ(resumed.ExitCode, 0) << resumed.Err;
        // The test reads the table itself and needs the full path, as it does not run in the
        // temporary folder.
        const RuleTable table = RulesFrom((directory.Path() / rules).string());
        // Stopping must leave no mark: for 150 and 37 the dump has to equal that of 187
        // generations in one go.
        EXPECT_EQ(resumed.Out, SeedDumpAt(table, first + then));
        // Makes sure that the odd rules did bring up their extra states; otherwise these cases
        // would show no more than Langton's own. At generation 0 the grid is still the seed, so it
        // is left out.
        if (std::string_view(rules) == "odd.txt" && first > 0) {
            const std::string text = ReadWhole(directory.Path() / "grid.rle");
            EXPECT_NE(text.find('H'), std::string::npos) << text; // states 8
            EXPECT_NE(text.find('I'), std::string::npos) << text; // and 9
        }
    }
    // The pattern on standard output is the file's.
    const RunResult piped = RunSim(directory, "--rules langton.txt --generations 150 --rle -");
    EXPECT_EQ(piped.Out, RleOf([&] {
                  CellGrid grid;
                  PlaceSeed(grid);
                  FastForward(grid, RulesFrom(LangtonsRuleFile), 150);
                  return grid;
              }()));
}

TEST(LangtonSimPattern, PlacesThePatternWhereItIsToldAndRunsItAsTheLoop)
{
    TempDirectory directory;
    directory.Write("langton.txt", ReadWhole(LangtonsRuleFile));
    // The seed loop, written by hand as its digits as a Windows editor saves it (a byte-order mark, CR LF),
    // bounded tightly, and put elsewhere.
    std::string rows;
    // A blank or '0' becomes '.', and the digits from 1 up become letters from A up, so '2' gives
    // 'B'.
    for (const std::string_view row : SeedRows) {
        for (const char digit : row)
            rows += digit == ' ' || digit == '0' ? '.' : static_cast<char>('A' + (digit - '1'));
        // The tenth row gets its '$' too. That moves the reader past y = 10, which is accepted
        // because no state follows before the '!'.
        rows += "$\r\n";
    }
    directory.Write("seed.rle",
                    "\xEF\xBB\xBF#C the seed loop\r\nrule = LangtonsLoops, x = 14, y = 10\r\n" + rows
                        + "!\r\n");
    // Centred, the 14 by 10 pattern goes to (307 / 2, 191 / 2) = (153, 95), rounded down. At (306,
    // 190) it covers columns 306 to 319 and rows 190 to 199, the farthest place that still keeps
    // off the frame.
    const struct {
        const char* At; // empty: none given, so centred
        int X;
        int Y;
    } places[] = { { "", 153, 95 },
                   { "--at 0,0", 0, 0 },
                   { "--at 200,150", 200, 150 },
                   { "--at=1,1", 1, 1 },
                   { "--at 306,190", 306, 190 } };
    for (const auto& [at, x, y] : places) {
        SCOPED_TRACE(at);
        ProgramLoop reference;
        for (int row = 0; row < 10; ++row)
            for (int column = 0; column < static_cast<int>(SeedRows[static_cast<std::size_t>(row)].size());
                 ++column) {
                // The reference takes its cells from SeedRows directly and not through the RLE
                // text, so a fault in the letters or the placing cannot cancel itself out.
                const char digit = SeedRows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
                reference.Current->At(x + column, y + row) = digit == ' ' ? 0 : digit - '0';
            }
        // Only the upper and left sides need asking here, since the places in the table stay clear
        // of the lower and right ones.
        const bool fits = x > 0 && y > 0;
        // Without --generations the dump shows the pattern as it was placed, before any rule has
        // acted.
        const RunResult start = RunSim(directory, "--start seed.rle " + std::string(at) + " --dump -");
        if (!fits) {
            // The loop's own corner cell is empty, but its left column holds 2s: on the frame there.
            EXPECT_EQ(start.ExitCode, 2);
            EXPECT_NE(start.Err.find("frame"), std::string::npos) << start.Err;
            EXPECT_NE(start.Err.find("--at 1,1 keeps the pattern off it"), std::string::npos) << start.Err;
            continue;
        }
        ASSERT_EQ(start.ExitCode, 0) << start.Err;
        EXPECT_EQ(start.Out, ExpectedDump(*reference.Current));
        // The reference moves on only after the start was compared. From here both its cells and
        // its picture stand at generation 60, for the dump and the PNG below.
        reference.RunTo(RulesFrom(LangtonsRuleFile), 60);
        const RunResult run = RunSim(
            directory, "--start seed.rle " + std::string(at) + " --generations 60 --dump grid.txt --png -");
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(ReadWhole(directory.Path() / "grid.txt"), ExpectedDump(*reference.Current));
        ExpectPictureOf(run.Out, reference.Surface);
    }
    // From standard input, too.
    const RunResult piped = RunSim(directory, "--start - --at 200,150 --dump piped.txt", "<seed.rle");
    EXPECT_EQ(piped.ExitCode, 0) << piped.Err;
    EXPECT_EQ(ReadWhole(directory.Path() / "piped.txt"),
              RunSim(directory, "--start seed.rle --at 200,150 --dump -").Out);
}

TEST(LangtonSimPattern, RefusesMalformedPatternsBeforeAnythingIsWritten)
{
    TempDirectory directory;
    directory.Write("langton.txt", ReadWhole(LangtonsRuleFile));
    directory.Write("kept.txt", "old content");
    for (const MalformedPattern& pattern : MalformedPatterns) {
        if (pattern.Text.size() > 100000)
            continue; // below, through a pipe
        SCOPED_TRACE(pattern.Name);
        directory.Write("bad.rle", pattern.Text);
        // A case without a place leaves --at out altogether, so the tool centres the pattern and
        // its message speaks of centring.
        const std::string at = pattern.At
            ? " --at " + std::to_string(pattern.At->X) + "," + std::to_string(pattern.At->Y)
            : "";
        // All three outputs are asked for, one over an existing file, one to a new file and one to
        // standard output, so that writing begun too early would show in at least one of them.
        const RunResult run = RunSim(
            directory, "--start bad.rle" + at + " --generations 3 --dump kept.txt --png picture.png --rle -");
        // Removed before the listing is taken, so that the folder should hold just the two files
        // set up at the start.
        std::filesystem::remove(directory.Path() / "bad.rle");
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(LineCount(run.Err), 1) << run.Err;
        EXPECT_NE(run.Err.find(std::string("'bad.rle', ") + pattern.Expected), std::string::npos) << run.Err;
        EXPECT_EQ(Listing(directory.Path()), (std::set<std::string> { "kept.txt", "langton.txt" }));
        EXPECT_EQ(ReadWhole(directory.Path() / "kept.txt"), "old content");
    }

    // A 3 GiB line, and an endless stream of comment lines, end the reading early.
    const struct {
        // The sizes make reading to the end impractical: 3221225472 is 3 * 1024 * 1024 * 1024
        // bytes. One line may hold 1048576 characters, so the refusal comes at column 1048577. The
        // '#C' lines are all short and run into the limit on the whole text instead.
        const char* Feed;
        const char* Expected;
    } streams[] = {
        { "{ echo 'x = 3, y = 3'; head -c 3221225472 /dev/zero | tr '\\000' ' '; }",
          "standard input, line 2, column 1048577: the line is longer than 1 MiB" },
        { "{ printf '#'; head -c 3221225472 /dev/zero; }", "line 1, column 1048577: the line is longer" },
        { "yes '#C'", "more than 64 MiB of text" },
        { "cat /dev/zero",
          "line 1, column 1: expected the header 'x = WIDTH, y = HEIGHT', found the byte 0x00" },
    };
    // The tool's messages go to a folder of their own: beside the pattern's folder (its parent, the
    // system's temporary folder) they would be shared with any other run of these tests.
    TempDirectory messages;
    for (const auto& [feed, expected] : streams) {
        SCOPED_TRACE(feed);
        const std::string err = (messages.Path() / "stream.err").string();
        // In a pipeline $? is the status of the last command, here the tool, so a feeder cut off
        // when the tool stops reading does not matter. The status goes to a file of its own
        // because std::system reports only on the closing echo.
        const std::string command = "cd '" + directory.Path().string() + "' && " + feed
            + " | '" LANGTON_SIM_PATH "' --start - --dump kept.txt 2>'" + err + "'; echo $? >'" + err
            + ".code'";
        // Zero here says only that the shell ran and wrote the code file; the tool's own status is
        // checked on the next line.
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(ReadWhole(err + ".code"), "2\n");
        EXPECT_NE(ReadWhole(err).find(expected), std::string::npos) << ReadWhole(err);
        EXPECT_EQ(LineCount(ReadWhole(err)), 1);
        std::filesystem::remove(err);
        std::filesystem::remove(err + ".code");
        EXPECT_EQ(ReadWhole(directory.Path() / "kept.txt"), "old content");
    }

    // A file that cannot be read is not a malformed one: exit 1, as for the rule file.
    for (const char* missing : { "--start missing.rle", "--start /" }) {
        SCOPED_TRACE(missing);
        // The first name does not exist, while '/' exists but is a directory, so the failure can
        // come at opening or at reading; both must end alike.
        const RunResult run = RunSim(directory, std::string(missing) + " --dump kept.txt");
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(LineCount(run.Err), 1) << run.Err;
        EXPECT_EQ(ReadWhole(directory.Path() / "kept.txt"), "old content");
    }
}

TEST(LangtonSimPattern, AGridWithANegativeStateIsNotWritten)
{
    // The empty neighbourhood becomes -1 (the entry -1: key 0, state -1), so the whole interior does.
    TempDirectory directory;
    directory.Write("negative.txt", "-1\n");
    // The dump and the picture are asked for along with the pattern, to show that one output that
    // cannot be written holds back the others as well.
    const RunResult run
        = RunSim(directory, "--rules negative.txt --generations 1 --dump grid.txt --rle grid.rle --png -");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(LineCount(run.Err), 1) << run.Err;
    EXPECT_NE(run.Err.find("'grid.rle'"), std::string::npos) << run.Err;
    // Every cell inside the frame holds -1 by now; the message names the first one met going row
    // by row.
    EXPECT_NE(run.Err.find("cell (1, 1) holds the state -1"), std::string::npos) << run.Err;
    EXPECT_EQ(Listing(directory.Path()), (std::set<std::string> { "negative.txt" }));
    // Generation 0 holds none.
    EXPECT_EQ(RunSim(directory, "--rules negative.txt --rle grid.rle").ExitCode, 0);
}

} // namespace
