/*
 * Builds the whole decimal text of a grid or rule table in memory, through one locale-independent
 * number formatter, and returns it for the caller to write.
 */
#include "GridText.h"

#include <charconv>

namespace {

void AppendNumber(std::string& text, std::int32_t value)
{
    // The longest value, -2147483648, takes 11 characters, so to_chars cannot run out of room; it
    // adds no terminator, hence the append by range.
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
}

} // namespace

std::string GridAsText(const CellGrid& grid)
{
    std::string text;
    // Two characters per cell cover a one-digit state and its separator; longer states only make
    // the string grow.
    text.reserve(static_cast<std::size_t>(GridCellCount) * 2 + GridHeight);
    for (int y = 0; y < GridHeight; ++y) {
        for (int x = 0; x < GridWidth; ++x) {
            if (x > 0)
                text.push_back(' ');
            AppendNumber(text, grid.At(x, y));
        }
        text.push_back('\n');
    }
    return text;
}

std::string RuleTableAsText(const RuleTable& table)
{
    std::string text;
    for (const RuleEntry entry : table.Entries) {
        // Goes through std::int32_t, so an entry is written as a number even if its type is
        // character-sized.
        AppendNumber(text, entry);
        text.push_back('\n');
    }
    return text;
}
