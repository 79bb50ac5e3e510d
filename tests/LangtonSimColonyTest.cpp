// langton-sim's census, first repeat and animation, held to grids and pictures computed one
// generation at a time; and the rule table it reads without --rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <gif_lib.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "ProgramLoop.h"
#include "RepeatSearch.h"
#include "SanitizedBuild.h"
#include "SimTool.h"
#include "automaton/CellGrid.h"
#include "automaton/FastForward.h"
#include "automaton/RuleTable.h"
#include "display/RenderPass.h"

namespace {

// New states 8 and 9, and -1 for the empty neighbourhood (entry -1: key 0, new state -1).
constexpr const char* OddTableText = "000018\n000029\n-1\n";

std::string CensusLineOf(std::int64_t generation, const CellGrid& grid, const CellGrid* previous)
{
    std::array<int, 8> states {};
    int other = 0;
    int changed = 0;
    for (int y = 0; y < GridHeight; ++y)
        for (int x = 0; x < GridWidth; ++x) {
            const CellState state = grid.At(x, y);
            if (state >= 0 && state <= 7)
                ++states[static_cast<std::size_t>(state)];
            else
                ++other;
            if (previous != nullptr && previous->At(x, y) != state)
                ++changed;
        }
    std::string line = std::to_string(generation);
    for (const int count : states) {
        line += '\t';
        line += std::to_string(count);
    }
    for (const int count : { other, changed }) {
        line += '\t';
        line += std::to_string(count);
    }
    return line + '\n';
}

// The census of generations 0 to last, from the program's loop run one iteration at a time.
std::string CensusByTheLoop(const RuleTable& rules, std::int64_t last, const CellGrid* start = nullptr)
{
    std::string text = "generation\t0\t1\t2\t3\t4\t5\t6\t7\tother\tchanged\n";
    ProgramLoop loop;
    if (start != nullptr)
        *loop.Current = *start;
    else
        PlaceSeed(*loop.Current);
    text += CensusLineOf(0, *loop.Current, nullptr);
    CellGrid previous;
    for (std::int64_t generation = 1; generation <= last; ++generation) {
        previous = *loop.Current;
        loop.RunTo(rules, generation);
        text += CensusLineOf(generation, *loop.Current, &previous);
    }
    return text;
}

TEST(LangtonSimCensus, CountsEveryGenerationAsTakenOneAtATime)
{
    TempDirectory directory;
    directory.Write("odd.txt", OddTableText);
    directory.Write("empty.txt", "");
    // Langton's colony is run past its first repeat (generation 4559), from where the tool replays
    // the lines of one period instead of computing the generations.
    const struct {
        std::string Rules;
        std::int64_t Last;
        const char* Output;
    } cases[] = {
        { LangtonsRuleFile, SanitizedBuild ? 400 : 5000, "census.tsv" },
        { "odd.txt", 40, "-" },
        { "empty.txt", 12, "census.tsv" },
    };
    for (const auto& [rules, last, output] : cases) {
        SCOPED_TRACE(rules);
        const RunResult run
            = RunSim(directory,
                     "--rules '" + rules + "' --generations " + std::to_string(last) + " --census " + output);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Err, "");
        const std::string census
            = std::string(output) == "-" ? run.Out : ReadWhole(directory.Path() / output);
        const std::string expected = CensusByTheLoop(RulesFrom((directory.Path() / rules).string()), last);
        EXPECT_EQ(LineCount(census), last + 2);
        EXPECT_EQ(census, expected);
        std::filesystem::remove(directory.Path() / "census.tsv");
    }
    // The odd table does give cells each of the states the palette has no colour for.
    ProgramLoop loop;
    PlaceSeed(*loop.Current);
    std::set<CellState> states;
    for (std::int64_t generation = 1; generation <= 4; ++generation) {
        loop.RunTo(RulesFrom((directory.Path() / "odd.txt").string()), generation);
        states.insert(loop.Current->Cells.begin(), loop.Current->Cells.end());
    }
    for (const CellState state : { -1, 8, 9 })
        EXPECT_TRUE(states.contains(state)) << state;
}

// Two cells a byte, for grids of states 0 to 7 only.
std::string Packed(const CellGrid& grid)
{
    std::string bytes((GridCellCount + 1) / 2, '\0');
    for (std::size_t cell = 0; cell < GridCellCount; ++cell) {
        EXPECT_LT(static_cast<std::uint32_t>(grid.Cells[cell]), 8u);
        bytes[cell / 2] = static_cast<char>(bytes[cell / 2] | (grid.Cells[cell] & 7) << (cell % 2 * 4));
    }
    return bytes;
}

std::string CycleLine(std::int64_t from, std::int64_t period)
{
    return "the grid repeats from generation " + std::to_string(from) + " with period "
        + std::to_string(period) + "\n";
}

// Every grid kept whole, from the seed on, until one comes again: the first repeat by its definition.
// On the way, searches with little memory are shown the same grids.
struct BruteForceRepeat {
    std::int64_t From = -1;
    std::int64_t RepeatAt = -1;
};

void ExpectFirstRepeat(const std::string& ruleFile, std::int64_t remembered)
{
    const RuleTable rules = RulesFrom(ruleFile);
    ProgramLoop loop;
    PlaceSeed(*loop.Current);
    GenerationStepper stepper(*loop.Current, rules);
    GenerationStepper behind(*loop.Current, rules); // a generation late
    RepeatSearch caught(rules, remembered);
    RepeatSearch settled(rules, remembered);
    RepeatSearch shortRun(rules, remembered);
    std::unordered_map<std::string, std::int64_t> seen;
    BruteForceRepeat found;
    for (std::int64_t generation = 0; generation <= 10000 && found.From < 0; ++generation) {
        if (generation > 0) {
            if (generation > 1)
                behind.Step();
            shortRun.Observe(behind);
            stepper.Step();
        }
        loop.RunTo(rules, generation);
        caught.Observe(stepper);
        settled.Observe(stepper);
        const auto [earlier, isNew] = seen.emplace(Packed(*loop.Current), generation);
        if (!isNew)
            found = { earlier->second, generation };
    }
    ASSERT_GE(found.From, 0) << "no repeat within 10000 generations";
    ASSERT_GT(found.From, remembered) << "the repeat must lie beyond the searches' memory";
    const std::int64_t period = found.RepeatAt - found.From;
    seen.clear();

    TempDirectory directory;
    const struct {
        std::int64_t Last;
        std::string Expected;
    } cases[] = {
        { found.RepeatAt, CycleLine(found.From, period) },
        { found.RepeatAt - 1, "no repeat within " + std::to_string(found.RepeatAt - 1) + " generations\n" },
        { 1000000000000, CycleLine(found.From, period) },
    };
    for (const auto& [last, expected] : cases) {
        SCOPED_TRACE(last);
        const RunResult run
            = RunSim(directory, "--rules '" + ruleFile + "' --cycle --generations " + std::to_string(last));
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, expected);
        EXPECT_EQ(run.Err, "");
    }

    // Past its memory a search catches the repeat by returning to a grid it kept; a run that ends
    // before it could, it settles by looking on from the last grid.
    EXPECT_FALSE(settled.Found().has_value());
    settled.Settle(stepper);
    EXPECT_EQ(settled.Found(), (GridRepeat { found.From, period }));
    // One generation short, the last grid does come back, but the repeat ends after the run.
    shortRun.Settle(behind);
    EXPECT_FALSE(shortRun.Found().has_value());
    while (stepper.Generation() < 10000 && !caught.Found()) {
        stepper.Step();
        caught.Observe(stepper);
    }
    EXPECT_EQ(caught.Found(), (GridRepeat { found.From, period }));
}

TEST(LangtonSimCycle, FirstRepeatIsThatOfABruteForceSearch)
{
    // Without its 58th rule, Langton's table repeats from generation 629 with period 28, soon enough
    // for the sanitizers; Langton's own some thousand generations later.
    TempDirectory directory;
    std::istringstream lines(ReadWhole(LangtonsRuleFile));
    std::string shortened;
    int number = 0;
    for (std::string line; std::getline(lines, line);)
        if (++number != 58)
            shortened += line + "\n";
    {
        SCOPED_TRACE("without rule 58");
        ExpectFirstRepeat(directory.Write("without-58.txt", shortened), 100);
    }
    if (!SanitizedBuild) {
        SCOPED_TRACE("Langton's table");
        ExpectFirstRepeat(LangtonsRuleFile, 1000);
    }
}

// The first repeat by its definition, every grid kept whole: generations 0 to limit are looked at.
BruteForceRepeat FirstRepeatByTheLoop(const RuleTable& rules, const CellGrid& start, std::int64_t limit)
{
    ProgramLoop loop;
    *loop.Current = start;
    std::unordered_map<std::string, std::int64_t> seen;
    for (std::int64_t generation = 0; generation <= limit; ++generation) {
        loop.RunTo(rules, generation);
        const std::string cells(reinterpret_cast<const char*>(loop.Current->Cells.data()),
                                sizeof loop.Current->Cells);
        if (const auto [earlier, isNew] = seen.emplace(cells, generation); !isNew)
            return { earlier->second, generation };
    }
    return {};
}

// Small tables and patterns whose repeats begin at generation 0, or soon after, and last one or two
// generations: a blinker (of states 0..7 and of others), a field that is still from the start, and a
// signal that runs to the end of its wire beside a blinker.
struct PatternCase {
    const char* Name;
    const char* Rules;
    const char* Pattern;                   // placed at (50, 50)
    std::vector<std::array<int, 3>> Cells; // x, y and state of each cell it holds that is not 0
};

// A signal runs along a wire (head 1, tail 2, wire 3) to its end, beside a blinker; once it is there,
// about 120 generations on, only the blinker changes.
constexpr const char* WireRules = "103022\n100022\n201033\n201003\n303011\n300011\n303033\n303023\n303003\n"
                                  "300033\n300023\n";

std::vector<std::array<int, 3>> WireBesideABlinker(int blinkerState)
{
    std::vector<std::array<int, 3>> cells { { 0, 0, blinkerState }, { 0, 50, 2 }, { 1, 50, 1 } };
    for (int x = 2; x < 120; ++x)
        cells.push_back({ x, 50, 3 });
    return cells;
}

const PatternCase RepeatPatterns[] = {
    { "blinker", "100002\n200001\n", "x = 1, y = 1\nA!\n", { { 0, 0, 1 } } },
    { "blinker of states 1 and 9", "100009\n900001\n", "x = 1, y = 1\nA!\n", { { 0, 0, 1 } } },
    { "still field", "000000\n", "x = 1, y = 1\n.!\n", {} },
    { "signal beside a blinker", "400005\n500004\n", "x = 120, y = 51\nD50$BA118C!\n",
      WireBesideABlinker(4) },
    { "signal beside a blinker of states 8 and 9", "800009\n900008\n", "x = 120, y = 51\nH50$BA118C!\n",
      WireBesideABlinker(8) },
};

std::unique_ptr<CellGrid> StartOf(const PatternCase& item)
{
    auto grid = std::make_unique<CellGrid>();
    for (const auto& [x, y, state] : item.Cells)
        grid->At(50 + x, 50 + y) = state;
    return grid;
}

TEST(LangtonSimCycle, RepeatsFromTheFirstGenerations)
{
    TempDirectory directory;
    for (const PatternCase& item : RepeatPatterns) {
        SCOPED_TRACE(item.Name);
        directory.Write("rules.txt", std::string(WireRules) + item.Rules);
        directory.Write("start.rle", item.Pattern);
        const RuleTable rules = RulesFrom((directory.Path() / "rules.txt").string());
        const auto start = StartOf(item);
        // The pattern lands where the test thinks it does.
        const RunResult dump
            = RunSim(directory, "--rules rules.txt --start start.rle --at 50,50 --generations 0 --dump -");
        ASSERT_EQ(dump.Out, ExpectedDump(*start)) << dump.Err;
        const BruteForceRepeat found = FirstRepeatByTheLoop(rules, *start, 400);
        ASSERT_GE(found.From, 0);
        const std::int64_t period = found.RepeatAt - found.From;
        // Ends inside the first period, at its end, and long after.
        for (const std::int64_t last :
             { found.RepeatAt - 1, found.RepeatAt, found.RepeatAt + 1, std::int64_t { 1'000'000'000'001 } }) {
            SCOPED_TRACE(last);
            const RunResult run
                = RunSim(directory,
                         "--rules rules.txt --start start.rle --at 50,50 --cycle --generations "
                             + std::to_string(last) + " --dump grid.txt");
            ASSERT_EQ(run.ExitCode, 0) << run.Err;
            EXPECT_EQ(run.Out,
                      last < found.RepeatAt ? "no repeat within " + std::to_string(last)
                              + (last == 1 ? " generation\n" : " generations\n")
                                            : CycleLine(found.From, period));
            ProgramLoop loop;
            *loop.Current = *start;
            loop.RunTo(rules, last <= found.RepeatAt ? last : found.From + (last - found.From) % period);
            EXPECT_EQ(ReadWhole(directory.Path() / "grid.txt"), ExpectedDump(*loop.Current));
        }
        // The census across the repeat and on through the lines replayed.
        const std::int64_t last = found.RepeatAt + 3 * period + 2;
        const RunResult census
            = RunSim(directory,
                     "--rules rules.txt --start start.rle --at 50,50 --census - --generations "
                         + std::to_string(last));
        ASSERT_EQ(census.ExitCode, 0) << census.Err;
        EXPECT_EQ(census.Out, CensusByTheLoop(rules, last, start.get()));
    }
}

// Every grid compared to the one of an earlier generation with the same hash: with hashes cut down to
// a bit or none, different grids meet all the time, and the repeat found must still be the first.
TEST(LangtonSimCycle, HashesThatMeetAreNotTakenForARepeat)
{
    // The grids the search keeps on the way are held whole where a state does not fit in a byte.
    const PatternCase negative { "signal beside a blinker of states -1 and -3", "-100003\n-300001\n", "",
                                 WireBesideABlinker(-1) };
    for (const PatternCase& item : { RepeatPatterns[3], RepeatPatterns[4], negative }) {
        SCOPED_TRACE(item.Name);
        TempDirectory directory;
        const RuleTable rules = RulesFrom(directory.Write("rules.txt", std::string(WireRules) + item.Rules));
        const auto start = StartOf(item);
        const BruteForceRepeat found = FirstRepeatByTheLoop(rules, *start, 400);
        ASSERT_GT(found.From, 100);
        const GridRepeat expected { found.From, found.RepeatAt - found.From };
        for (const std::uint64_t mask : { ~std::uint64_t { 0 }, std::uint64_t { 1 }, std::uint64_t { 0 } }) {
            if (SanitizedBuild && mask == 1)
                continue;
            for (const std::int64_t remembered : { std::int64_t { 1000 }, std::int64_t { 60 } }) {
                SCOPED_TRACE("mask " + std::to_string(mask) + ", remembered " + std::to_string(remembered));
                RepeatSearch caught(rules, remembered, mask);
                RepeatSearch settled(rules, remembered, mask);
                // settled's run ends with the first period.
                GenerationStepper run(*start, rules);
                for (;;) {
                    if (run.Generation() <= found.RepeatAt)
                        settled.Observe(run);
                    if (run.Generation() == found.RepeatAt)
                        settled.Settle(run);
                    if (caught.Observe(run) || run.Generation() >= 2000)
                        break;
                    run.Step();
                }
                EXPECT_EQ(caught.Found(), expected);
                EXPECT_EQ(settled.Found(), expected);
            }
        }
    }
}

TEST(LangtonSimCycle, TableThatDiesAtOnce)
{
    // Everything is 0 from generation 1 on, so generation 2 is the first to equal an earlier one.
    TempDirectory directory;
    directory.Write("empty.txt", "");
    const struct {
        std::int64_t Last;
        const char* Expected;
    } cases[] = {
        { 0, "no repeat within 0 generations\n" },
        { 1, "no repeat within 1 generation\n" },
        { 2, "the grid repeats from generation 1 with period 1\n" },
        { INT64_MAX, "the grid repeats from generation 1 with period 1\n" },
    };
    for (const auto& [last, expected] : cases) {
        SCOPED_TRACE(last);
        const RunResult run = RunSim(
            directory, "--rules empty.txt --cycle --dump grid.txt --generations " + std::to_string(last));
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, expected);
        CellGrid seed;
        PlaceSeed(seed);
        EXPECT_EQ(ReadWhole(directory.Path() / "grid.txt"), ExpectedDump(last == 0 ? seed : CellGrid {}));
    }
}

struct DecodedGif {
    int Width = 0;
    int Height = 0;
    std::vector<GifColorType> Colours;
    bool LoopsForEver = false;
    struct Frame {
        GifImageDesc Place {};
        GraphicsControlBlock Control {};
        std::vector<std::uint8_t> Rgb; // the whole screen once this frame is laid over the ones before
    };
    std::vector<Frame> Frames;
};

bool IsLoopForEver(const ExtensionBlock* blocks, int count)
{
    for (int block = 0; block + 1 < count; ++block)
        if (blocks[block].Function == APPLICATION_EXT_FUNC_CODE && blocks[block].ByteCount == 11
            && std::string(reinterpret_cast<const char*>(blocks[block].Bytes), 11) == "NETSCAPE2.0"
            && blocks[block + 1].ByteCount == 3 && blocks[block + 1].Bytes[0] == 1
            && blocks[block + 1].Bytes[1] == 0 && blocks[block + 1].Bytes[2] == 0)
            return true;
    return false;
}

// Decoded with giflib's reader; each frame composed over the last as a viewer does.
DecodedGif DecodeGif(const std::filesystem::path& path)
{
    DecodedGif decoded;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    EXPECT_NE(gif, nullptr) << GifErrorString(error);
    if (gif == nullptr)
        return decoded;
    EXPECT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
    decoded.Width = gif->SWidth;
    decoded.Height = gif->SHeight;
    if (gif->SColorMap != nullptr)
        decoded.Colours.assign(gif->SColorMap->Colors, gif->SColorMap->Colors + gif->SColorMap->ColorCount);
    decoded.LoopsForEver = IsLoopForEver(gif->ExtensionBlocks, gif->ExtensionBlockCount);
    std::vector<std::uint8_t> screen(static_cast<std::size_t>(gif->SWidth * gif->SHeight) * 3, 0);
    for (int index = 0; index < gif->ImageCount; ++index) {
        const SavedImage& image = gif->SavedImages[index];
        decoded.LoopsForEver |= IsLoopForEver(image.ExtensionBlocks, image.ExtensionBlockCount);
        DecodedGif::Frame frame;
        frame.Place = image.ImageDesc;
        EXPECT_EQ(DGifSavedExtensionToGCB(gif, index, &frame.Control), GIF_OK);
        const ColorMapObject* map
            = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& place = image.ImageDesc;
        EXPECT_GE(place.Left, 0);
        EXPECT_GE(place.Top, 0);
        EXPECT_LE(place.Left + place.Width, gif->SWidth);
        EXPECT_LE(place.Top + place.Height, gif->SHeight);
        for (int y = 0; y < place.Height; ++y)
            for (int x = 0; x < place.Width; ++x) {
                const int colour = image.RasterBits[y * place.Width + x];
                if (colour == frame.Control.TransparentColor)
                    continue;
                const auto pixel
                    = static_cast<std::size_t>((place.Top + y) * gif->SWidth + place.Left + x) * 3;
                screen[pixel] = map->Colors[colour].Red;
                screen[pixel + 1] = map->Colors[colour].Green;
                screen[pixel + 2] = map->Colors[colour].Blue;
            }
        frame.Rgb = screen;
        decoded.Frames.push_back(std::move(frame));
    }
    DGifCloseFile(gif, &error);
    return decoded;
}

// What a frame must cover: the rectangle of pixels that differ from the frame before, or a single
// pixel when none does.
GifImageDesc ChangedRectangle(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after)
{
    int left = PictureWidth, right = -1, top = PictureHeight, bottom = -1;
    for (int y = 0; y < PictureHeight; ++y)
        for (int x = 0; x < PictureWidth; ++x) {
            const auto pixel = static_cast<std::size_t>(y * PictureWidth + x) * 3;
            if (std::equal(&before[pixel], &before[pixel] + 3, &after[pixel]))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    GifImageDesc place {};
    if (right < 0) {
        place.Width = place.Height = 1;
        return place;
    }
    place.Left = left;
    place.Top = top;
    place.Width = right - left + 1;
    place.Height = bottom - top + 1;
    return place;
}

// The screen, the colours, the loop, the delay and the frames' rectangles; the pictures themselves are
// for the caller to compare.
void ExpectAnimation(const DecodedGif& gif, std::size_t frames, int delay)
{
    EXPECT_EQ(gif.Width, PictureWidth);
    EXPECT_EQ(gif.Height, PictureHeight);
    EXPECT_TRUE(gif.LoopsForEver);
    Palette palette;
    BuildPalette(palette);
    ASSERT_GE(gif.Colours.size(), 9u);
    for (std::size_t index = 0; index <= palette.size(); ++index) {
        const Colour colour = index < palette.size() ? palette[index] : InvalidStateColour;
        EXPECT_EQ(gif.Colours[index].Red, RedOf(colour)) << index;
        EXPECT_EQ(gif.Colours[index].Green, GreenOf(colour)) << index;
        EXPECT_EQ(gif.Colours[index].Blue, BlueOf(colour)) << index;
    }
    ASSERT_EQ(gif.Frames.size(), frames);
    for (std::size_t index = 0; index < frames; ++index) {
        SCOPED_TRACE("frame " + std::to_string(index));
        const DecodedGif::Frame& frame = gif.Frames[index];
        EXPECT_EQ(frame.Control.DelayTime, delay);
        EXPECT_EQ(frame.Control.DisposalMode, DISPOSE_DO_NOT);
        GifImageDesc expected {};
        expected.Width = PictureWidth;
        expected.Height = PictureHeight;
        if (index > 0)
            expected = ChangedRectangle(gif.Frames[index - 1].Rgb, frame.Rgb);
        EXPECT_EQ(std::tuple(frame.Place.Left, frame.Place.Top, frame.Place.Width, frame.Place.Height),
                  std::tuple(expected.Left, expected.Top, expected.Width, expected.Height));
    }
}

int RgbDifferences(const std::vector<std::uint8_t>& rgb, const ScreenSurface& surface)
{
    int differences = 0;
    for (std::size_t pixel = 0; pixel < surface.BackBuffer.size(); ++pixel) {
        const Colour colour = surface.BackBuffer[pixel];
        differences += rgb[pixel * 3] != RedOf(colour) || rgb[pixel * 3 + 1] != GreenOf(colour)
            || rgb[pixel * 3 + 2] != BlueOf(colour);
    }
    return differences;
}

TEST(LangtonSimGif, FramesAreThePicturesOfTheSameGenerations)
{
    TempDirectory directory;
    directory.Write("odd.txt", OddTableText);
    directory.Write("empty.txt", "");
    const struct {
        std::string Rules;
        std::int64_t Last;
        std::int64_t Every;
        const char* Delay; // empty: the default
        int Centiseconds;
    } cases[] = {
        { LangtonsRuleFile, 60, 7, "40", 4 }, // the last frame is generation 56
        { "odd.txt", 6, 2, "", 2 },           // grey, and one 60 Hz frame
        { "empty.txt", 4, 1, "4", 0 },        // three frames that change nothing
        { LangtonsRuleFile, 3, 1, "655350", 65535 },
    };
    for (const auto& [rules, last, every, delay, centiseconds] : cases) {
        SCOPED_TRACE(rules + " every " + std::to_string(every));
        std::string arguments = "--rules '" + rules + "' --generations " + std::to_string(last) + " --every "
            + std::to_string(every) + " --gif colony.gif";
        if (*delay != '\0')
            arguments += std::string(" --delay ") + delay;
        const RunResult run = RunSim(directory, arguments);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Err, "");
        const DecodedGif gif = DecodeGif(directory.Path() / "colony.gif");
        ExpectAnimation(gif, static_cast<std::size_t>(last / every), centiseconds);
        for (std::size_t frame = 0; frame < gif.Frames.size(); ++frame) {
            const std::int64_t generation = every * static_cast<std::int64_t>(frame + 1);
            SCOPED_TRACE("generation " + std::to_string(generation));
            const RunResult png
                = RunSim(directory,
                         "--rules '" + rules + "' --generations " + std::to_string(generation) + " --png -");
            ASSERT_EQ(png.ExitCode, 0) << png.Err;
            const DecodedPng picture = DecodePng(png.Out);
            ASSERT_TRUE(picture.Ok);
            EXPECT_EQ(picture.Rgb, gif.Frames[frame].Rgb);
        }
        std::filesystem::remove(directory.Path() / "colony.gif");
    }
}

TEST(LangtonSimGif, LongRunsSkipPeriodsWithTheFramesExact)
{
    // Past generation 4559 the frames, and the census lines beside them, come from within the period.
    const std::int64_t last = SanitizedBuild ? 450 : 6000;
    const std::int64_t every = last / 12;
    TempDirectory directory;
    const std::string common = "--rules '" + LangtonsRuleFile + "' --generations " + std::to_string(last)
        + " --every " + std::to_string(every);
    const RunResult withCensus = RunSim(directory, common + " --gif with-census.gif --census census.tsv");
    ASSERT_EQ(withCensus.ExitCode, 0) << withCensus.Err;
    const RunResult alone = RunSim(directory, common + " --gif alone.gif --png last.png");
    ASSERT_EQ(alone.ExitCode, 0) << alone.Err;
    EXPECT_EQ(ReadWhole(directory.Path() / "alone.gif"), ReadWhole(directory.Path() / "with-census.gif"));

    const DecodedGif gif = DecodeGif(directory.Path() / "alone.gif");
    ExpectAnimation(gif, 12, 2);
    ASSERT_EQ(gif.Frames.size(), 12u);
    const RuleTable rules = RulesFrom(LangtonsRuleFile);
    ProgramLoop loop;
    PlaceSeed(*loop.Current);
    for (std::size_t frame = 0; frame < gif.Frames.size(); ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        loop.RunTo(rules, every * static_cast<std::int64_t>(frame + 1));
        EXPECT_EQ(RgbDifferences(gif.Frames[frame].Rgb, loop.Surface), 0);
    }
    loop.RunTo(rules, last);
    ExpectPictureOf(ReadWhole(directory.Path() / "last.png"), loop.Surface);
    EXPECT_EQ(ReadWhole(directory.Path() / "census.tsv"), CensusByTheLoop(rules, last));
}

TEST(LangtonSimColony, PictureIsThatOfThePlainRun)
{
    // The last picture of a run that looks at every generation is the one the plain run draws, none
    // drawn at all after no iteration; past the repeat too.
    TempDirectory directory;
    const std::string rules = "--rules '" + LangtonsRuleFile + "' --png picture.png --generations ";
    for (const std::int64_t last : { std::int64_t { 0 }, std::int64_t { 1 }, std::int64_t { 30 },
                                     std::int64_t { SanitizedBuild ? 300 : 4600 } }) {
        SCOPED_TRACE(last);
        const RunResult plain = RunSim(directory, rules + std::to_string(last));
        ASSERT_EQ(plain.ExitCode, 0) << plain.Err;
        const std::string picture = ReadWhole(directory.Path() / "picture.png");
        for (const char* recording :
             { " --census census.tsv", " --cycle --dump grid.txt", " --gif a.gif --every 7" }) {
            SCOPED_TRACE(recording);
            if (last < 7 && std::string(recording).find("--gif") != std::string::npos)
                continue; // a GIF needs a frame
            const RunResult run = RunSim(directory, rules + std::to_string(last) + recording);
            ASSERT_EQ(run.ExitCode, 0) << run.Err;
            EXPECT_TRUE(ReadWhole(directory.Path() / "picture.png") == picture) << "the pictures differ";
        }
    }
}

TEST(LangtonSim, ReadsTheInstalledTableWhereTheWorkingDirectoryHasNone)
{
    // This build of the tool has its installed data folder in the build tree.
    const std::filesystem::path dataFolder = LANGTON_SIM_TEST_DATA_DIR;
    std::filesystem::remove_all(dataFolder);
    std::filesystem::create_directories(dataFolder);
    std::ofstream(dataFolder / "langton.txt") << ReadWhole(LangtonsRuleFile);
    std::string installed;
    for (const RuleEntry entry : RulesFrom(LangtonsRuleFile).Entries)
        installed += std::to_string(entry) + "\n";
    std::string zeros;
    for (int entry = 0; entry < RuleTableSize; ++entry)
        zeros += "0\n";

    TempDirectory directory;
    const std::string tool = LANGTON_SIM_TEST_DATA_PATH;
    const RunResult fromData = RunSim(directory, "--table", "", tool);
    EXPECT_EQ(fromData.ExitCode, 0);
    EXPECT_EQ(fromData.Out, installed);
    EXPECT_EQ(fromData.Err, "");
    EXPECT_TRUE(Listing(directory.Path()).empty());

    // The installed table is the rule file then: no output may replace it, though a langton.txt may be
    // made in the working directory, which is not the file read.
    const std::string installedFile = (dataFolder / "langton.txt").string();
    const RunResult over = RunSim(directory, "--census '" + installedFile + "'", "", tool);
    EXPECT_EQ(over.ExitCode, 2);
    EXPECT_NE(over.Err.find("the installed rule file"), std::string::npos) << over.Err;
    EXPECT_EQ(ReadWhole(installedFile), ReadWhole(LangtonsRuleFile));
    const RunResult beside = RunSim(directory, "--census langton.txt", "", tool);
    EXPECT_EQ(beside.ExitCode, 0) << beside.Err;
    EXPECT_EQ(ReadWhole(directory.Path() / "langton.txt").rfind("generation\t", 0), 0u);
    std::filesystem::remove(directory.Path() / "langton.txt");

    // The working directory's langton.txt comes first, and so does one that cannot be read: a link to
    // nowhere is a langton.txt, if a broken one, and the run fails rather than run a table of zeros.
    // --rules is read and nothing else.
    directory.Write("langton.txt", "000012\n");
    EXPECT_EQ(RunSim(directory, "--table", "", tool).Out, "12\n" + zeros.substr(2));
    std::filesystem::remove(directory.Path() / "langton.txt");
    std::filesystem::create_symlink("nowhere.txt", directory.Path() / "langton.txt");
    for (const char* arguments :
         { "--table", "--rules langton.txt --table", "--generations 1 --dump out.txt" }) {
        SCOPED_TRACE(arguments);
        const RunResult broken = RunSim(directory, arguments, "", tool);
        EXPECT_EQ(broken.ExitCode, 1);
        EXPECT_EQ(broken.Out, "");
        EXPECT_EQ(LineCount(broken.Err), 1) << broken.Err;
        EXPECT_NE(broken.Err.find("'langton.txt'"), std::string::npos) << broken.Err;
    }
    std::filesystem::remove(directory.Path() / "langton.txt");

    // With neither, the one line says where the tool looked, and nothing runs.
    std::filesystem::remove_all(dataFolder);
    const RunResult neither = RunSim(directory, "--generations 1 --dump -", "", tool);
    EXPECT_EQ(neither.ExitCode, 1);
    EXPECT_EQ(neither.Out, "");
    EXPECT_EQ(LineCount(neither.Err), 1) << neither.Err;
    EXPECT_NE(neither.Err.find("no langton.txt in the working directory"), std::string::npos) << neither.Err;
    EXPECT_NE(neither.Err.find((dataFolder / "langton.txt").string()), std::string::npos) << neither.Err;
    EXPECT_TRUE(Listing(directory.Path()).empty());
}

} // namespace
