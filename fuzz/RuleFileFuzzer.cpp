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

#include "PlainRuleFile.h"
#include "automaton/CellGrid.h"
#include "automaton/RuleTable.h"
#include "automaton/TransitionStep.h"
#include "display/RenderPass.h"
#include "display/ScreenSurface.h"

namespace {

constexpr int Generations = 4; // enough for states 8, 9 and negatives to reach the step again
constexpr int SurfaceWidth = 640;
constexpr int SurfaceHeight = 480;
constexpr int FieldHeight = GridHeight * CellPixels; // rows below this are never drawn

// The file reader fills 64 KiB at a time; the padded copy moves that seam into the fuzzed bytes.
constexpr std::size_t ReaderChunk = 64 * 1024;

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

struct Workspace {
    std::string Directory;
    std::string RulePath;
    std::string PaddedBytes;
    Palette Colours {};
    ScreenSurface Surface;
    std::unique_ptr<CellGrid> Next = std::make_unique<CellGrid>();
    std::unique_ptr<CellGrid> Current = std::make_unique<CellGrid>();
    std::unique_ptr<CellGrid> Expected = std::make_unique<CellGrid>();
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

void CheckPicture(const Workspace& work, const CellGrid& drawn)
{
    const auto pixel = [&work](int x, int y) {
        return work.Surface
            .BackBuffer[static_cast<std::size_t>(y) * SurfaceWidth + static_cast<std::size_t>(x)];
    };
    // Column 320 lies beyond the right edge, so 320 columns of cells cover the surface's width.
    for (int y = 0; y < GridHeight; ++y)
        for (int x = 0; x < SurfaceWidth / CellPixels; ++x) {
            // States from new-state digits 8 and 9, or from negative entries, have no palette colour.
            const CellState state = drawn.At(x, y);
            Colour expected = InvalidStateColour;
            if (state >= 0 && state < PaletteSize) {
                const auto& rgb = ExpectedRgb[static_cast<std::size_t>(state)];
                expected = MakeColour(rgb[0], rgb[1], rgb[2]);
            }
            for (int dy = 0; dy < CellPixels; ++dy)
                for (int dx = 0; dx < CellPixels; ++dx)
                    Require(pixel(x * CellPixels + dx, y * CellPixels + dy) == expected,
                            "a pixel does not show its cell's colour");
        }
    for (int y = FieldHeight; y < SurfaceHeight; ++y)
        for (int x = 0; x < SurfaceWidth; ++x)
            Require(pixel(x, y) == Unpainted, "a pixel below the field was drawn");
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
    // while the reader's buffer seam falls inside the fuzzed bytes.
    const std::size_t seam = size == 0
        ? 0
        : (data[0] | static_cast<std::size_t>(data[size - 1]) << 8) % (std::min(size, ReaderChunk - 1) + 1);
    work.PaddedBytes.assign(ReaderChunk - seam, ' ');
    work.PaddedBytes.append(bytes, size);
    const RuleTable padded = LoadThroughFile(work.RulePath, work.PaddedBytes.data(), work.PaddedBytes.size());
    Require(padded.Entries == table.Entries, "leading blanks across the read buffer changed the table");

    CellGrid& next = *work.Next;
    CellGrid& current = *work.Current;
    CellGrid& expected = *work.Expected;
    current.Cells.fill(0);
    next.Cells.fill(0);
    PlaceSeed(current);
    for (int generation = 0; generation < Generations; ++generation) {
        ComputeGeneration(current, table, next);
        expected.Cells.fill(0);
        ComputeGenerationByScan(current, table, expected);
        Require(next.Cells == expected.Cells, "the indexed step differs from the in-order scan");

        RenderAndCommit(next, current, work.Colours, work.Surface);
        Require(current.Cells == expected.Cells, "the pass did not hand the generation over");
        Require(std::all_of(next.Cells.begin(), next.Cells.end(), [](CellState cell) { return cell == 0; }),
                "the pass left cells in the next grid");
        CheckPicture(work, current);
    }
    return 0;
}
