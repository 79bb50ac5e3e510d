// Census.h: how many cells of a generation hold each state, as a table of text lines.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "TextWriter.h"

struct CellCensus {
    std::array<std::int32_t, 8> States {}; // cells holding 0 to 7
    std::int32_t Other = 0;                // cells holding any other state
    std::int32_t Changed = 0;              // cells that differ from the generation before

    bool operator==(const CellCensus&) const = default;
};

// The census as tab-separated lines: a header, then one line per generation.
class CensusTable {
public:
    explicit CensusTable(TextWriter write)
        : write_(std::move(write))
    {
    }

    bool WriteHeader(std::string& error);
    bool WriteLine(std::int64_t generation, const CellCensus& census, std::string& error);
    // A line whose text after the generation was made once by AppendTail: for lines that repeat with
    // the grid.
    bool WriteLine(std::int64_t generation, std::string_view tail, std::string& error);
    static void AppendTail(std::string& text, const CellCensus& census);
    // Writes what is still buffered; before the output is committed.
    bool Flush(std::string& error);

private:
    TextWriter write_;
    std::string pending_;
};
