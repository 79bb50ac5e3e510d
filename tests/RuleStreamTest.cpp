/*
 * Holds the rule reader that is fed bytes in pieces to the one that loads a file: the same bytes
 * must give the same table however they are cut. FromFile makes the expected table, FromStream the
 * one under test. FromStream also counts the bytes taken, which shows that the stream stops soon
 * after the 219th line is settled.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempFile.h"
#include "automaton/RuleStream.h"
#include "automaton/RuleTable.h"

namespace {

using namespace std::string_literals;

std::string LangtonsFile()
{
    std::ifstream in(std::string(LANGTON_DATA_DIR) + "/langton.txt", std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The line end is a std::string so that a single NUL byte can serve as one.
std::string WithLineEnds(const std::string& text, const std::string& end)
{
    std::string out;
    for (const char character : text)
        out += character == '\n' ? end : std::string(1, character);
    return out;
}

std::string Lines(int count, const std::string& line)
{
    std::string out;
    for (int index = 0; index < count; ++index)
        out += line + "\n";
    return out;
}

RuleTable FromFile(const std::string& bytes)
{
    TempDirectory directory;
    RuleTable table;
    LoadRuleTable(table, directory.Write("rules.txt", bytes).c_str());
    return table;
}

// Fed in pieces of the given size; returns the table and how many bytes were taken before the stream
// said that it wants no more.
std::pair<RuleTable, std::size_t> FromStream(const std::string& bytes, std::size_t piece)
{
    RuleStream stream;
    std::size_t taken = 0;
    while (taken < bytes.size()) {
        const std::size_t count = std::min(piece, bytes.size() - taken);
        const bool more = FeedRuleBytes(stream, std::string_view(bytes).substr(taken, count));
        // Counted before the stop is acted on, so the piece in which the stream stopped is
        // included whole.
        taken += count;
        if (!more)
            break;
    }
    // This is the only sign that a last line without a line end, such as the 34 in "12\n34", is
    // over.
    EndRuleBytes(stream);
    return { stream.Table, taken };
}

struct StreamCase {
    const char* Name;
    std::string Bytes;
    std::size_t Needed; // the bytes that can change the table (All: the whole file); the stream stops within
                        // a piece of them
};

constexpr std::size_t All = std::string::npos;

std::vector<StreamCase> Cases()
{
    const std::string langton = LangtonsFile();
    const std::string head = Lines(218, "000012");
    // head is 218 lines of 7 bytes, 1526 in all, so the case that ends at a CR needs 1529 bytes,
    // and the one with -42x needs 1532, since the x ends the number. One literal is split after \0
    // because an octal escape would take in the 7 that follows.
    return {
        { "Langton's table", langton, All },
        { "CR LF: its last LF is not needed", WithLineEnds(langton, "\r\n"),
          WithLineEnds(langton, "\r\n").size() - 1 },
        { "lone CR", WithLineEnds(langton, "\r"), All },
        { "NUL ends", WithLineEnds(langton, "\0"s), All },
        { "CR CR LF, LF CR, CR NUL",
          "12\r\r\n34\n\r56\r\0"s
          "78\r",
          All },
        { "no final line end", "12\n34", All },
        { "empty", "", All },
        { "ten lines", Lines(10, "  +000030x"), All },
        { "300 lines: the 220th on never read", Lines(300, "$1F"), 219 * 4 },
        { "the 219th line ends at a CR before its LF", head + "12\r\n99\n", head.size() + 3 },
        { "a long run of blanks and a long number across many pieces",
          std::string(200000, ' ') + "-" + std::string(100000, '9') + "17\n%101\n", All },
        { "the number on the last line ends long before the line", head + "  -42x" + std::string(100000, '5'),
          head.size() + 6 },
        { "the last line is blanks to the end", head + std::string(70000, '\t'), All },
        { "bytes above 127 and a byte-order mark",
          "\xEF\xBB\xBF"
          "12\n\x80"
          "5\n5\xff"
          "7\n",
          All },
    };
}

TEST(RuleStream, MakesTheTableThatTheFileReaderMakes)
{
    for (const auto& item : Cases()) {
        const RuleTable expected = FromFile(item.Bytes);
        const std::size_t needed = item.Needed == All ? item.Bytes.size() : item.Needed;
        // Size 1 cuts between all bytes, 65536 still splits the case of some 300000 bytes, and the
        // last size hands over the whole file at once.
        for (const std::size_t piece :
             { std::size_t { 1 }, std::size_t { 7 }, std::size_t { 65536 }, item.Bytes.size() + 1 }) {
            const auto [table, taken] = FromStream(item.Bytes, piece);
            EXPECT_EQ(table.Entries, expected.Entries) << item.Name << ", in pieces of " << piece;
            // It reads what it needs, and no piece more.
            EXPECT_GE(taken, needed) << item.Name << ", in pieces of " << piece;
            // The 300 lines need 876 bytes: in pieces of 7 that takes 126 pieces, 882 bytes, just
            // below the limit of 883.
            EXPECT_LT(taken, needed + piece) << item.Name << ", in pieces of " << piece;
        }
    }
}

TEST(RuleStream, SplitAnywhereGivesTheSameTable)
{
    // Every cut of a file with every kind of line end, and a number cut in two.
    const std::string bytes = "\t-12\r\n$7f\r\r\n%11\n\r+5\0"s
                              "9x\r"
        + Lines(300, "000123");
    const RuleTable expected = FromFile(bytes);
    // The odd lines fill the first 23 bytes, so the later cuts fall in plain ones. Cut 5 parts a
    // CR from its LF, and cut 8 parts $7 from f, which must still make 127.
    for (std::size_t cut = 0; cut <= 40; ++cut) {
        RuleStream stream;
        FeedRuleBytes(stream, std::string_view(bytes).substr(0, cut));
        // Fed whatever the first call returned; it holds more than 219 lines, so the surplus must
        // be ignored within a piece.
        FeedRuleBytes(stream, std::string_view(bytes).substr(cut));
        EndRuleBytes(stream);
        EXPECT_EQ(stream.Table.Entries, expected.Entries) << "cut at " << cut;
    }
}

} // namespace
