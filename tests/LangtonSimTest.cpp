// Runs the built langton-sim as a user would and checks its outputs against the library's own grids
// and back buffer.
#include <gtest/gtest.h>

#ifdef LANGTON_SIM_PATH

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <png.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "ProgramLoop.h"
#include "SanitizedBuild.h"
#include "TempFile.h"
#include "automaton/CellGrid.h"
#include "automaton/FastForward.h"
#include "automaton/RuleTable.h"
#include "automaton/TransitionStep.h"
#include "display/RenderPass.h"
#include "display/ScreenSurface.h"

namespace {

constexpr int PictureWidth = 640;
constexpr int PictureHeight = 480;

const std::string LangtonsRuleFile = std::string(LANGTON_DATA_DIR) + "/langton.txt";

struct RunResult {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Runs the tool in the test's own directory (so a bare langton.txt means the one there), with standard
// output and error captured in files outside it.
RunResult RunSim(const TempDirectory& directory, const std::string& arguments,
                 const std::string& redirect = "")
{
    const auto outPath = directory.Path().parent_path() / (directory.Path().filename().string() + ".out");
    const auto errPath = directory.Path().parent_path() / (directory.Path().filename().string() + ".err");
    const std::string command = "cd '" + directory.Path().string() + "' && '" LANGTON_SIM_PATH "' "
        + arguments + " </dev/null 2>'" + errPath.string() + "' "
        + (redirect.empty() ? ">'" + outPath.string() + "'" : redirect);
    const int status = std::system(command.c_str());
    RunResult result;
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Out = ReadWhole(outPath);
    result.Err = ReadWhole(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

std::set<std::string> Listing(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.insert(std::filesystem::relative(entry.path(), folder).string());
    return names;
}

int LineCount(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

RuleTable RulesFrom(const std::string& ruleFile)
{
    RuleTable rules;
    LoadRuleTable(rules, ruleFile.c_str());
    return rules;
}

// The loop, quicker: FastForward is held to the loop in its own tests, so here it only saves time. The
// last iteration is still the loop's own, which draws the picture.
void SkipTo(ProgramLoop& loop, const RuleTable& rules, std::int64_t generations)
{
    if (generations - 1 > loop.Done) {
        FastForward(*loop.Current, rules, generations - 1 - loop.Done);
        loop.Done = generations - 1;
    }
    loop.RunTo(rules, generations);
}

// The dump format, written out independently of the tool.
std::string ExpectedDump(const CellGrid& grid)
{
    std::string text;
    for (int y = 0; y < GridHeight; ++y) {
        for (int x = 0; x < GridWidth; ++x) {
            if (x > 0)
                text += ' ';
            text += std::to_string(grid.At(x, y));
        }
        text += '\n';
    }
    return text;
}

struct DecodedPng {
    bool Ok = false;
    unsigned BitDepth = 0;
    unsigned ColourType = 0;
    png_uint_32 Width = 0;
    png_uint_32 Height = 0;
    std::vector<png_byte> Rgb;
};

DecodedPng DecodePng(const std::string& bytes)
{
    DecodedPng decoded;
    // The header chunk comes first, right after the 8-byte signature: length, "IHDR", width, height,
    // bit depth, colour type.
    if (bytes.size() < 33 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
        return decoded;
    decoded.BitDepth = static_cast<unsigned char>(bytes[24]);
    decoded.ColourType = static_cast<unsigned char>(bytes[25]);

    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0)
        return decoded;
    image.format = PNG_FORMAT_RGB;
    decoded.Width = image.width;
    decoded.Height = image.height;
    decoded.Rgb.resize(PNG_IMAGE_SIZE(image));
    decoded.Ok = png_image_finish_read(&image, nullptr, decoded.Rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return decoded;
}

// Number of pixels whose colour differs from the back buffer's.
int PixelDifferences(const DecodedPng& picture, const ScreenSurface& surface)
{
    int differences = 0;
    for (std::size_t pixel = 0; pixel < surface.BackBuffer.size(); ++pixel) {
        const Colour colour = surface.BackBuffer[pixel];
        differences += picture.Rgb[pixel * 3] != RedOf(colour)
            || picture.Rgb[pixel * 3 + 1] != GreenOf(colour) || picture.Rgb[pixel * 3 + 2] != BlueOf(colour);
    }
    return differences;
}

void ExpectPictureOf(const std::string& bytes, const ScreenSurface& surface)
{
    const DecodedPng picture = DecodePng(bytes);
    ASSERT_TRUE(picture.Ok);
    EXPECT_EQ(picture.BitDepth, 8u);
    EXPECT_EQ(picture.ColourType, static_cast<unsigned>(PNG_COLOR_TYPE_RGB));
    ASSERT_EQ(picture.Width, static_cast<png_uint_32>(PictureWidth));
    ASSERT_EQ(picture.Height, static_cast<png_uint_32>(PictureHeight));
    EXPECT_EQ(PixelDifferences(picture, surface), 0);
}

TEST(LangtonSim, DumpAndPictureMatchTheProgramsLoop)
{
    TempDirectory directory;
    const RuleTable rules = RulesFrom(LangtonsRuleFile);
    ProgramLoop reference;
    PlaceSeed(*reference.Current);
    // 4,700 runs past the point where the colony starts to repeat.
    for (const std::int64_t generations : { 0, 1, 2, 150, 4700 }) {
        if (SanitizedBuild && generations > 150)
            break;
        SCOPED_TRACE("generation " + std::to_string(generations));
        if (generations > 150)
            SkipTo(reference, rules, generations);
        else
            reference.RunTo(rules, generations);
        const RunResult run
            = RunSim(directory,
                     "--rules '" + LangtonsRuleFile + "' --generations " + std::to_string(generations)
                         + " --dump grid.txt --png picture.png");
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Err, "");
        EXPECT_EQ(ReadWhole(directory.Path() / "grid.txt"), ExpectedDump(*reference.Current));
        ExpectPictureOf(ReadWhole(directory.Path() / "picture.png"), reference.Surface);
    }
    // Nothing but the two outputs is left behind.
    EXPECT_EQ(Listing(directory.Path()), (std::set<std::string> { "grid.txt", "picture.png" }));
}

TEST(LangtonSim, WritesToStandardOutputAndReadsLangtonTxtByDefault)
{
    TempDirectory directory;
    directory.Write("langton.txt", ReadWhole(LangtonsRuleFile));
    ProgramLoop reference;
    PlaceSeed(*reference.Current);
    reference.RunTo(RulesFrom(LangtonsRuleFile), 33);

    const RunResult dump = RunSim(directory, "--generations=33 --dump -");
    ASSERT_EQ(dump.ExitCode, 0) << dump.Err;
    EXPECT_EQ(dump.Out, ExpectedDump(*reference.Current));

    const RunResult picture = RunSim(directory, "--generations 33 --png -");
    ASSERT_EQ(picture.ExitCode, 0) << picture.Err;
    ExpectPictureOf(picture.Out, reference.Surface);
}

TEST(LangtonSim, DrawsStatesOfAnOddTableAsTheProgramDoes)
{
    // New states 8, 9 and a table where an empty neighbourhood comes alive.
    TempDirectory directory;
    const std::string rules = directory.Write("odd.txt", "000009\n000018\n100000\n900005\n50000\n");
    ProgramLoop reference;
    PlaceSeed(*reference.Current);
    reference.RunTo(RulesFrom(rules), 4);
    const RunResult run
        = RunSim(directory, "--rules odd.txt --generations 4 --dump grid.txt --png picture.png");
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(ReadWhole(directory.Path() / "grid.txt"), ExpectedDump(*reference.Current));
    ExpectPictureOf(ReadWhole(directory.Path() / "picture.png"), reference.Surface);
}

TEST(LangtonSim, MissingRuleFileWarnsOnceAndEverythingDies)
{
    TempDirectory directory;
    const RunResult run = RunSim(directory, "--generations 1 --dump -");
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(LineCount(run.Err), 1);
    EXPECT_NE(run.Err.find("langton.txt"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, ExpectedDump(CellGrid {}));

    const RunResult table = RunSim(directory, "--rules no-such-file.txt --table");
    ASSERT_EQ(table.ExitCode, 0) << table.Err;
    EXPECT_EQ(LineCount(table.Err), 1);
    std::string zeros;
    for (int entry = 0; entry < RuleTableSize; ++entry)
        zeros += "0\n";
    EXPECT_EQ(table.Out, zeros);
}

TEST(LangtonSim, TablePrintsTheEntriesAsLoaded)
{
    TempDirectory directory;
    // Mixed line ends, a byte order mark, signs, hex and binary, trailing text, a NUL byte, an entry that
    // wraps modulo 2^32, and more lines than the table takes.
    using namespace std::string_literals;
    std::string bytes = "\xEF\xBB\xBF"
                        "000012\r\n  +000030\r\r\n12abc\r$1F\n%101\n\n-75\n4294967307\n7\0"
                        "8\n"s;
    for (int line = 0; line < 300; ++line)
        bytes += std::to_string(100000 + line) + (line % 2 ? "\r\n" : "\n");
    const std::string rules = directory.Write("awkward.txt", bytes);

    const RunResult run = RunSim(directory, "--rules awkward.txt --table --dump never.txt");
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "");

    RuleTable loaded;
    LoadRuleTable(loaded, rules.c_str());
    std::string expected;
    for (const RuleEntry entry : loaded.Entries)
        expected += std::to_string(entry) + "\n";
    EXPECT_EQ(run.Out, expected);

    std::istringstream lines(run.Out);
    std::vector<std::string> first(13);
    for (std::string& line : first)
        std::getline(lines, line);
    EXPECT_EQ(first,
              (std::vector<std::string> { "0", "30", "0", "12", "31", "5", "0", "-75", "11", "7", "8",
                                          "100000", "100001" }));
    EXPECT_EQ(LineCount(run.Out), RuleTableSize);
    // --table exits before anything else is written.
    EXPECT_FALSE(std::filesystem::exists(directory.Path() / "never.txt"));
}

TEST(LangtonSim, RejectsBadCommandLinesWithOneLine)
{
    const char* const cases[] = {
        "--bogus",
        "-g 5",
        "stray",
        "--generations",
        "--generations abc",
        "--generations ''",
        "--generations -1",
        "--generations +5",
        "--generations 1e3",
        "--generations 12x",
        "--generations 9223372036854775808",
        "--generations 99999999999999999999999",
        "--table=yes",
        "--dump",
        "--png ''",
        "--rules=",
        "--dump - --png -",
    };
    TempDirectory directory;
    for (const char* arguments : cases) {
        SCOPED_TRACE(arguments);
        const RunResult run = RunSim(directory, "--dump out.txt " + std::string(arguments));
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(LineCount(run.Err), 1) << run.Err;
        EXPECT_EQ(run.Out, "");
        EXPECT_TRUE(Listing(directory.Path()).empty());
    }
    // The largest count is accepted (and quick: the empty table settles at once).
    const RunResult largest
        = RunSim(directory, "--rules none.txt --generations 9223372036854775807 --dump -");
    EXPECT_EQ(largest.ExitCode, 0) << largest.Err;
    EXPECT_EQ(largest.Out, ExpectedDump(CellGrid {}));
}

TEST(LangtonSim, UnwritableOutputsLeaveNothingBehind)
{
    TempDirectory directory;
    directory.Write("langton.txt", ReadWhole(LangtonsRuleFile));
    directory.Write("plain-file", "x");
    directory.Write("kept.txt", "old content");
    std::filesystem::create_directory(directory.Path() / "taken.png");
    const std::set<std::string> before = Listing(directory.Path());

    const char* const cases[] = {
        "--png missing-folder/picture.png",
        "--dump plain-file/grid.txt",
        "--png taken.png",
        "--generations 20 --dump kept.txt --png missing-folder/picture.png",
        "--generations 20 --dump grid.txt --png taken.png",
    };
    for (const char* arguments : cases) {
        SCOPED_TRACE(arguments);
        const RunResult run = RunSim(directory, arguments);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(LineCount(run.Err), 1) << run.Err;
        EXPECT_EQ(Listing(directory.Path()), before);
        EXPECT_EQ(ReadWhole(directory.Path() / "kept.txt"), "old content");
    }

    const RunResult full = RunSim(directory, "--generations 5 --dump -", ">/dev/full");
    EXPECT_EQ(full.ExitCode, 1);
    EXPECT_EQ(LineCount(full.Err), 1) << full.Err;
    const RunResult fullPicture = RunSim(directory, "--png - --dump grid.txt", ">/dev/full");
    EXPECT_EQ(fullPicture.ExitCode, 1);
    EXPECT_EQ(Listing(directory.Path()), before);
}

TEST(LangtonSim, WritesThroughLinksAndIntoPipesWithoutReplacingThem)
{
    TempDirectory directory;
    directory.Write("langton.txt", ReadWhole(LangtonsRuleFile));
    directory.Write("real.txt", "old content");
    std::filesystem::create_symlink("real.txt", directory.Path() / "link.txt");
    const auto pipe = directory.Path() / "grid.pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

    // The reader opens the pipe and waits for the tool, as a shell pipeline would.
    std::string throughPipe;
    std::thread reader([&] { throughPipe = ReadWhole(pipe); });
    const RunResult run = RunSim(directory, "--generations 3 --dump grid.pipe");
    reader.join();
    const RunResult linked = RunSim(directory, "--generations 3 --dump link.txt");
    const RunResult direct = RunSim(directory, "--generations 3 --dump -");

    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(linked.ExitCode, 0) << linked.Err;
    EXPECT_EQ(LineCount(direct.Out), GridHeight);
    EXPECT_EQ(throughPipe, direct.Out);
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(pipe)));
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(directory.Path() / "link.txt")));
    EXPECT_EQ(ReadWhole(directory.Path() / "real.txt"), direct.Out);
}

TEST(LangtonSim, HelpAndVersion)
{
    TempDirectory directory;
    const RunResult help = RunSim(directory, "--help --bogus");
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_EQ(help.Out.rfind("Usage: langton-sim", 0), 0u) << help.Out;
    for (const char* option :
         { "--rules", "--generations", "--dump", "--png", "--table", "--help", "--version" })
        EXPECT_NE(help.Out.find(option), std::string::npos) << option;
    EXPECT_EQ(help.Err, "");

    const RunResult version = RunSim(directory, "--version");
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out.rfind("langton-sim ", 0), 0u) << version.Out;
    EXPECT_EQ(LineCount(version.Out), 1);
}

} // namespace

#endif
