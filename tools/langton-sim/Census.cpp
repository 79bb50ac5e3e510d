/*
 * Formats cell counts as tab-separated lines and gathers them in a buffer that goes to the writer
 * in large blocks. Callers write the header, then the lines, and finish with Flush, or the
 * buffered rest is lost.
 */
#include "Census.h"

#include <charconv>

namespace {

// Lines are gathered and written in blocks of about this many bytes.
constexpr std::size_t BlockSize = 64 * 1024;

void AppendNumber(std::string& text, std::int64_t value)
{
    // A 64-bit value takes at most 20 characters with its sign, and to_chars adds no terminator.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
}

} // namespace

bool CensusTable::WriteHeader(std::string& error)
{
    pending_ += "generation\t0\t1\t2\t3\t4\t5\t6\t7\tother\tchanged\n";
    return Flush(error);
}

bool CensusTable::WriteLine(std::int64_t generation, const CellCensus& census, std::string& error)
{
    AppendNumber(pending_, generation);
    AppendTail(pending_, census);
    // True may mean merely buffered, so a write error can surface on a later line or in Flush.
    return pending_.size() < BlockSize || Flush(error);
}

bool CensusTable::WriteLine(std::int64_t generation, std::string_view tail, std::string& error)
{
    AppendNumber(pending_, generation);
    pending_ += tail;
    return pending_.size() < BlockSize || Flush(error);
}

void CensusTable::AppendTail(std::string& text, const CellCensus& census)
{
    for (const std::int32_t count : census.States) {
        text += '\t';
        AppendNumber(text, count);
    }
    text += '\t';
    AppendNumber(text, census.Other);
    text += '\t';
    AppendNumber(text, census.Changed);
    text += '\n';
}

bool CensusTable::Flush(std::string& error)
{
    const bool written = write_(pending_, error);
    // Cleared even after a failed write, so that block is not sent again.
    pending_.clear();
    return written;
}
