// PatternReaderFuzzer.cpp: any bytes as an RLE pattern for langton-sim's --start. The reader must refuse
// with a line and column or lay a grid the step could run (states 0 to 255, an empty frame) that the
// writer writes back exactly; and reading in pieces must change nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "RlePattern.h"
#include "automaton/CellGrid.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "pattern_reader_fuzzer: %s %s\n", what, detail.c_str());
    std::abort();
}

void Require(bool condition, const char* what, const std::string& detail = {})
{
    if (!condition)
        Fail(what, detail);
}

struct Outcome {
    bool Read = false;
    std::string Error;
    std::unique_ptr<CellGrid> Grid = std::make_unique<CellGrid>();
};

// Kept from input to input: a grid is 250 KiB, and making six of them for every input was most of its time.
Outcome TheWhole;
Outcome ThePieces;
Outcome TheRewritten;

// Fed in pieces of `piece` bytes (the whole at once for 0), as the tool feeds what it reads; placed at
// the cell given, or centred without one.
Outcome& ReadIn(Outcome& outcome, std::string_view text, std::size_t piece, std::optional<GridCell> place)
{
    RleReader reader(place);
    const std::size_t step = piece == 0 ? text.size() + 1 : piece;
    for (std::size_t at = 0; at < text.size() && !reader.Done(); at += step)
        if (!reader.Feed(text.substr(at, step)))
            break;
    outcome.Read = reader.Finish();
    outcome.Error = reader.Error();
    if (outcome.Read) // a grid is compared only when read, so an earlier input's never passes for this one's
        reader.PlaceInto(*outcome.Grid);
    return outcome;
}

// "line L, column C: reason", both from 1.
void CheckRefusal(const std::string& error)
{
    unsigned long long line = 0;
    unsigned long long column = 0;
    int consumed = 0;
    Require(std::sscanf(error.c_str(), "line %llu, column %llu: %n", &line, &column, &consumed) == 2
                && consumed > 0 && line >= 1 && column >= 1
                && error.size() > static_cast<std::size_t>(consumed),
            "a refusal without its line and column:", error);
}

void CheckGrid(const CellGrid& grid)
{
    for (int y = 0; y < GridHeight; ++y)
        for (int x = 0; x < GridWidth; ++x) {
            const CellState state = grid.At(x, y);
            const bool frame = x == 0 || y == 0 || x == GridWidth - 1 || y == GridHeight - 1;
            Require(state >= 0 && state <= HighestRleState, "a state outside 0 to 255 was laid");
            Require(!frame || state == 0, "a state was laid on the frame");
        }
}

std::uint32_t Fingerprint(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t at = 0; at < size; ++at)
        hash = (hash ^ data[at]) * 16777619u;
    hash = (hash ^ hash >> 16) * 0x85EBCA6Bu;
    return hash ^ hash >> 13;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Half the inputs centred, as the tool places a pattern without --at; a quarter at the grid's corner,
    // where a pattern the size of the grid fits; a quarter elsewhere.
    const std::uint32_t fingerprint = Fingerprint(data, size);
    std::optional<GridCell> at;
    if (fingerprint % 4 == 1)
        at = GridCell { 0, 0 };
    else if (fingerprint % 4 == 0)
        at = GridCell { static_cast<int>(fingerprint / 4 % GridWidth),
                        static_cast<int>(fingerprint / 4 / GridWidth % GridHeight) };

    const Outcome& whole = ReadIn(TheWhole, text, 0, at);
    const Outcome& pieces = ReadIn(ThePieces, text, 1 + fingerprint % 7, at);
    Require(whole.Read == pieces.Read && whole.Error == pieces.Error,
            "read in pieces, the outcome differs:", whole.Error + " | " + pieces.Error);
    if (!whole.Read) {
        CheckRefusal(whole.Error);
        Require(whole.Error.find("on the grid's frame") == std::string::npos
                    || whole.Error.find("--at") != std::string::npos,
                "a refusal for the frame names no --at:", whole.Error);
        return 0;
    }
    Require(whole.Grid->Cells == pieces.Grid->Cells, "read in pieces, the grid differs");
    CheckGrid(*whole.Grid);

    // What the writer makes of it reads back as the same grid, the size of the grid centred at (0, 0).
    std::string written;
    std::string error;
    Require(GridAsRle(*whole.Grid, written, error), "the writer refuses a grid the reader laid:", error);
    const Outcome& again = ReadIn(TheRewritten, written, 0, std::nullopt);
    Require(again.Read, "the writer's text is refused:", again.Error);
    Require(again.Grid->Cells == whole.Grid->Cells, "the writer's text reads as another grid");
    return 0;
}
