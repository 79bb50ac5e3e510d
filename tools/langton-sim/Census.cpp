#include "Census.h"

#include <charconv>

#include "OutputFile.h"

namespace {

// Lines are gathered and written in blocks of about this many bytes.
constexpr std::size_t BlockSize = 64 * 1024;

void AppendNumber(std::string& text, std::int64_t value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
}

} // namespace

CellCensus TakeCensus(const CellGrid& grid, const CellGrid* previous)
{
    // Counted in a table of nine, the ninth for every other state, so that the loop has no branch.
    std::array<std::int32_t, 9> counts {};
    std::int32_t changed = 0;
    for (std::size_t cell = 0; cell < GridCellCount; ++cell) {
        const CellState state = grid.Cells[cell];
        ++counts[static_cast<std::uint32_t>(state) < 8 ? static_cast<std::size_t>(state) : 8];
        if (previous != nullptr)
            changed += previous->Cells[cell] != state;
    }
    CellCensus census;
    for (std::size_t state = 0; state < 8; ++state)
        census.States[state] = counts[state];
    census.Other = counts[8];
    census.Changed = changed;
    return census;
}

bool CensusTable::WriteHeader(std::string& error)
{
    pending_ += "generation\t0\t1\t2\t3\t4\t5\t6\t7\tother\tchanged\n";
    return Flush(error);
}

bool CensusTable::WriteLine(std::int64_t generation, const CellCensus& census, std::string& error)
{
    AppendNumber(pending_, generation);
    for (const std::int32_t count : census.States) {
        pending_ += '\t';
        AppendNumber(pending_, count);
    }
    pending_ += '\t';
    AppendNumber(pending_, census.Other);
    pending_ += '\t';
    AppendNumber(pending_, census.Changed);
    pending_ += '\n';
    return pending_.size() < BlockSize || Flush(error);
}

bool CensusTable::Flush(std::string& error)
{
    const bool written = WriteOutput(output_, pending_, error);
    pending_.clear();
    return written;
}
