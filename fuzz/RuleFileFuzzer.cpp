// RuleFileFuzzer.cpp: any bytes as the rule file; the table and a few generations held to plain references.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "PlainRuleFile.h"
#include "automaton/CellGrid.h"
#include "automaton/ReadFile.h"
#include "automaton/RuleTable.h"
#include "automaton/TransitionStep.h"
#include "display/RenderPass.h"
#include "display/ScreenSurface.h"

// The harness's references and checks run without the sanitizers' checks, which made them cost as much as
// the program's code they check; the sanitizers are there for that code. Every index below is bounded.
#define UNCHECKED __attribute__((no_sanitize("address", "undefined")))

namespace {

constexpr int Generations = 4; // enough for states 8, 9 and negatives to reach the step again
constexpr int SurfaceWidth = 640;
constexpr int SurfaceHeight = 480;
constexpr int FieldHeight = GridHeight * CellPixels; // rows below this are never drawn

// The padded copy moves the seam between the file reader's reads into the fuzzed bytes.
constexpr std::size_t ReaderChunk = ReadChunkSize;
constexpr std::uint32_t PaddedOneIn = 8;

// Painted once, before the first pass: a colour no cell state is drawn in, so a pixel never drawn shows.
// Not repainted between passes, since a pass may leave the cells whose colour it already shows.
constexpr Colour Unpainted = MakeColour(0x12, 0x34, 0x56);

// The eight colours as red, green, blue, written out again rather than taken from the palette.
constexpr std::array<std::array<std::uint32_t, 3>, PaletteSize> ExpectedRgb { {
    { 0, 0, 0 },
    { 0, 0, 255 },
    { 255, 0, 0 },
    { 0, 255, 0 },
    { 255, 0, 255 },
    { 0, 255, 255 },
    { 255, 255, 0 },
    { 255, 255, 255 },
} };

// The two spare entries are never read; a step that did read them would change the picture.
constexpr RuleEntry SpareEntries[2] = { 5, 13 }; // key 0 gives 5, key 1 gives 3

void Require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "rule_file_fuzzer: %s\n", what);
    std::abort();
}

// The in-order scan of the rules for one neighbourhood (the cell, then its top, right, bottom and left
// neighbours), written out again: the first entry whose key is the code of any of the four rotations gives
// the new state, none gives 0. Codes wrap as 32-bit numbers. Plain pointers throughout: a function without
// the sanitizers' checks inlines none of the library's checked accessors.
UNCHECKED CellState ScanRules(const RuleEntry* entries, const CellState* cells)
{
    const auto code = [cells](int first, int second, int third, int fourth) {
        const auto digit = [cells](int at) { return static_cast<std::uint32_t>(cells[at]); };
        return static_cast<std::int32_t>(digit(0) * 10000u + digit(first) * 1000u + digit(second) * 100u
                                         + digit(third) * 10u + digit(fourth));
    };
    const std::int32_t codes[4] = { code(1, 2, 3, 4), code(2, 3, 4, 1), code(3, 4, 1, 2), code(4, 1, 2, 3) };
    for (int entry = 0; entry < RuleCount; ++entry) {
        const RuleEntry rule = entries[entry];
        const std::int32_t key = rule / 10;
        if (key == codes[0] || key == codes[1] || key == codes[2] || key == codes[3])
            return rule % 10;
    }
    return 0;
}

// The scan's answer depends on the five states alone, and a grid holds few distinct neighbourhoods: each
// is scanned once per table. Scanning every cell made the scan three fifths of the fuzzer's time. States
// come from the seed (0 to 7) or from an entry's last digit (-9 to 9), so every neighbourhood of a grid the
// step got right has a slot; an answer counts for the table whose stamp it carries.
struct ScanMemo {
    static constexpr CellState Lowest = -9;
    static constexpr std::size_t States = 19;
    static constexpr std::size_t Slots = States * States * States * States * States;
    struct Answer {
        std::uint32_t Stamp = 0;
        CellState State = 0;
    };
    std::vector<Answer> Answers = std::vector<Answer>(Slots);
    std::uint32_t Stamp = 0;
};

UNCHECKED void ScanEveryCell(const RuleEntry* entries, ScanMemo::Answer* answers, std::uint32_t stamp,
                             const CellState* current, CellState* expected)
{
    for (int y = 1; y < GridHeight - 1; ++y)
        for (int x = 1; x < GridWidth - 1; ++x) {
            const int at = y * GridWidth + x;
            const CellState cells[5] = { current[at], current[at - GridWidth], current[at + 1],
                                         current[at + GridWidth], current[at - 1] };
            std::size_t slot = 0;
            bool inRange = true;
            for (const CellState cell : cells) {
                const auto state
                    = static_cast<std::size_t>(static_cast<std::int64_t>(cell) - ScanMemo::Lowest);
                inRange = inRange && state < ScanMemo::States;
                slot = slot * ScanMemo::States + state;
            }
            if (!inRange) {
                expected[at] = ScanRules(entries, cells);
                continue;
            }
            ScanMemo::Answer& answer = answers[slot];
            if (answer.Stamp != stamp)
                answer = { stamp, ScanRules(entries, cells) };
            expected[at] = answer.State;
        }
}

// Every interior cell of expected as the scan gives it; a new table forgets the answers of the last.
void ComputeExpected(ScanMemo& memo, bool newTable, const RuleTable& table, const CellGrid& current,
                     CellGrid& expected)
{
    if (newTable)
        ++memo.Stamp;
    ScanEveryCell(table.Entries.data(), memo.Answers.data(), memo.Stamp, current.Cells.data(),
                  expected.Cells.data());
}

// Which inputs are loaded padded, and where their seam falls: FNV-1a with a final mix.
std::uint32_t Fingerprint(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t at = 0; at < size; ++at)
        hash = (hash ^ data[at]) * 16777619u;
    hash = (hash ^ hash >> 16) * 0x85EBCA6Bu;
    hash = (hash ^ hash >> 13) * 0xC2B2AE35u;
    return hash ^ hash >> 16;
}

struct Workspace {
    std::string Directory;
    std::string RulePath;
    std::string PaddedBytes;
    Palette Colours {};
    ScreenSurface Surface;
    std::unique_ptr<CellGrid> Next = std::make_unique<CellGrid>();
    std::unique_ptr<CellGrid> Current = std::make_unique<CellGrid>();
    std::unique_ptr<CellGrid> Expected = std::make_unique<CellGrid>();
    ScanMemo Memo;
};

Workspace* TheWorkspace = nullptr;

void RemoveWorkspaceFiles()
{
    std::remove(TheWorkspace->RulePath.c_str());
    rmdir(TheWorkspace->Directory.c_str());
}

Workspace& Setup()
{
    if (TheWorkspace != nullptr)
        return *TheWorkspace;
    TheWorkspace = new Workspace;
    Workspace& work = *TheWorkspace;

    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary != nullptr && *temporary != 0 ? temporary : "/tmp")
        + "/rule_file_fuzzer.XXXXXX";
    Require(mkdtemp(pattern.data()) != nullptr, "cannot make a scratch directory");
    work.Directory = pattern;
    work.RulePath = work.Directory + "/langton.txt";
    std::atexit(RemoveWorkspaceFiles);

    BuildPalette(work.Colours);
    Require(OpenOffscreenSurface(work.Surface, SurfaceWidth, SurfaceHeight) != 0,
            "off-screen surface refused");
    Require(work.Surface.BackBuffer.size() == static_cast<std::size_t>(SurfaceWidth) * SurfaceHeight,
            "back buffer has the wrong size");
    std::fill(work.Surface.BackBuffer.begin(), work.Surface.BackBuffer.end(), Unpainted);
    return work;
}

RuleTable LoadThroughFile(const std::string& path, const char* bytes, std::size_t size)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    Require(out != nullptr, "cannot write the rule file");
    Require(size == 0 || std::fwrite(bytes, 1, size, out) == size, "short write of the rule file");
    Require(std::fclose(out) == 0, "cannot close the rule file");

    RuleTable table;
    table.Entries[RuleCount] = SpareEntries[0];
    table.Entries[RuleCount + 1] = SpareEntries[1];
    LoadRuleTable(table, path.c_str());
    Require(table.Entries[RuleCount] == SpareEntries[0] && table.Entries[RuleCount + 1] == SpareEntries[1],
            "the loader wrote a spare entry");
    return table;
}

// Whether every cell of the field shows its colour in its 2 by 2 pixels. Column 320 lies beyond the right
// edge, so 320 columns of cells cover the surface's width.
UNCHECKED bool FieldShows(const CellState* cells, const Colour* pixels, const Colour* colours)
{
    for (int y = 0; y < GridHeight; ++y)
        for (int x = 0; x < SurfaceWidth / CellPixels; ++x) {
            const CellState state = cells[y * GridWidth + x];
            // States from new-state digits 8 and 9, or from negative entries, have no palette colour.
            const Colour colour = colours[state >= 0 && state < PaletteSize ? state : PaletteSize];
            for (int dy = 0; dy < CellPixels; ++dy)
                for (int dx = 0; dx < CellPixels; ++dx)
                    if (pixels[(y * CellPixels + dy) * SurfaceWidth + x * CellPixels + dx] != colour)
                        return false;
        }
    return true;
}

void CheckPicture(const Workspace& work, const CellGrid& drawn)
{
    std::array<Colour, PaletteSize + 1> colours {};
    for (std::size_t state = 0; state < PaletteSize; ++state)
        colours[state] = MakeColour(ExpectedRgb[state][0], ExpectedRgb[state][1], ExpectedRgb[state][2]);
    colours[PaletteSize] = InvalidStateColour;
    Require(FieldShows(drawn.Cells.data(), work.Surface.BackBuffer.data(), colours.data()),
            "a pixel does not show its cell's colour");
    Require(std::all_of(work.Surface.BackBuffer.begin() + FieldHeight * SurfaceWidth,
                        work.Surface.BackBuffer.end(), [](Colour pixel) { return pixel == Unpainted; }),
            "a pixel below the field was drawn");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Workspace& work = Setup();
    const char* bytes = reinterpret_cast<const char*>(data);

    const RuleTable table = LoadThroughFile(work.RulePath, bytes, size);
    const auto plain = PlainTable(data, size);
    for (std::size_t entry = 0; entry < plain.size(); ++entry)
        Require(table.Entries[entry] == plain[entry], "the loaded table differs from the plain reading");

    // Leading blanks change no number, so blanks up to a chosen point of the input must load the same table
    // while the reader's buffer seam falls inside the fuzzed bytes. The reader's own fuzzer tries this far
    // more often; here it is one input in PaddedOneIn, since a padded load cost a tenth of an input's time.
    const std::uint32_t fingerprint = Fingerprint(data, size);
    if (size != 0 && fingerprint % PaddedOneIn == 0) {
        const std::size_t seam = (fingerprint / PaddedOneIn) % (std::min(size, ReaderChunk - 1) + 1);
        work.PaddedBytes.assign(ReaderChunk - seam, ' ');
        work.PaddedBytes.append(bytes, size);
        const RuleTable padded
            = LoadThroughFile(work.RulePath, work.PaddedBytes.data(), work.PaddedBytes.size());
        Require(padded.Entries == table.Entries, "leading blanks across the read buffer changed the table");
    }

    CellGrid& next = *work.Next;
    CellGrid& current = *work.Current;
    CellGrid& expected = *work.Expected;
    current.Cells.fill(0);
    next.Cells.fill(0);
    PlaceSeed(current);
    for (int generation = 0; generation < Generations; ++generation) {
        ComputeGeneration(current, table, next);
        expected.Cells.fill(0);
        ComputeExpected(work.Memo, generation == 0, table, current, expected);
        Require(next.Cells == expected.Cells, "the indexed step differs from the in-order scan");

        RenderAndCommit(next, current, work.Colours, work.Surface);
        Require(current.Cells == expected.Cells, "the pass did not hand the generation over");
        Require(std::all_of(next.Cells.begin(), next.Cells.end(), [](CellState cell) { return cell == 0; }),
                "the pass left cells in the next grid");
        CheckPicture(work, current);
    }
    return 0;
}
