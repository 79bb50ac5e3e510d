// SimTool.h: running the built langton-sim as a user would, and reading what it writes.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <png.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "TempFile.h"
#include "automaton/CellGrid.h"
#include "automaton/RuleTable.h"
#include "display/ScreenSurface.h"

inline constexpr int PictureWidth = 640;
inline constexpr int PictureHeight = 480;

inline const std::string LangtonsRuleFile = std::string(LANGTON_DATA_DIR) + "/langton.txt";

struct RunResult {
    // Stays -1 when the command did not exit normally, so it cannot be taken for an exit code.
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// Reads in binary, so a PNG comes through unaltered. A file that cannot be opened gives an empty
// string.
inline std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Runs the tool in the test's own directory (so a bare langton.txt means the one there), with standard
// output and error captured in files outside it.
inline RunResult RunSim(const TempDirectory& directory, const std::string& arguments,
                        const std::string& redirect = "", const std::string& tool = LANGTON_SIM_PATH)
{
    // The names come from the test's unique directory, so parallel runs do not collide, and the
    // files lie beside that directory so that Listing does not show them.
    const auto outPath = directory.Path().parent_path() / (directory.Path().filename().string() + ".out");
    const auto errPath = directory.Path().parent_path() / (directory.Path().filename().string() + ".err");
    // The arguments and the redirect go to the shell as they are, so callers can use its syntax
    // and must do their own quoting. Paths are put in single quotes and must not contain one.
    // Standard input is empty, so the tool cannot wait for a terminal. A redirect replaces the
    // capture of standard output, and Out is then empty unless the redirect writes to the same
    // file.
    const std::string command = "cd '" + directory.Path().string() + "' && '" + tool + "' " + arguments
        + " </dev/null 2>'" + errPath.string() + "' "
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

inline std::set<std::string> Listing(const std::filesystem::path& folder)
{
    // A set makes the result independent of the order in which the file system lists entries.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.insert(entry.path().lexically_relative(folder).string()); // links named, not followed
    return names;
}

// Counts line ends, so a last line without one is left out: "a\nb" gives 1.
inline int LineCount(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

inline RuleTable RulesFrom(const std::string& ruleFile)
{
    RuleTable rules;
    LoadRuleTable(rules, ruleFile.c_str());
    return rules;
}

// The dump format, written out independently of the tool.
inline std::string ExpectedDump(const CellGrid& grid)
{
    std::string text;
    for (int y = 0; y < GridHeight; ++y) {
        for (int x = 0; x < GridWidth; ++x) {
            // The space goes before every cell but the first, so a row has no trailing blank.
            if (x > 0)
                text += ' ';
            text += std::to_string(grid.At(x, y));
        }
        text += '\n';
    }
    return text;
}

// BitDepth and ColourType are read from the file's own header, because libpng converts the pixels
// to the format asked for and would hide them. Rgb holds three bytes a pixel with no padding
// between rows.
struct DecodedPng {
    bool Ok = false;
    unsigned BitDepth = 0;
    unsigned ColourType = 0;
    png_uint_32 Width = 0;
    png_uint_32 Height = 0;
    std::vector<png_byte> Rgb;
};

inline DecodedPng DecodePng(const std::string& bytes)
{
    DecodedPng decoded;
    // The header chunk comes first, right after the 8-byte signature: length, "IHDR", width, height,
    // bit depth, colour type.
    if (bytes.size() < 33 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
        return decoded;
    // 8 bytes of signature and 4 each of length, type, width and height put the bit depth at
    // offset 24. The cast to unsigned char keeps a high byte from turning into a huge number.
    decoded.BitDepth = static_cast<unsigned char>(bytes[24]);
    decoded.ColourType = static_cast<unsigned char>(bytes[25]);

    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0)
        return decoded;
    // The format must be set before PNG_IMAGE_SIZE is used, since the size depends on it: 640 *
    // 480 * 3 = 921600 bytes.
    image.format = PNG_FORMAT_RGB;
    decoded.Width = image.width;
    decoded.Height = image.height;
    decoded.Rgb.resize(PNG_IMAGE_SIZE(image));
    decoded.Ok = png_image_finish_read(&image, nullptr, decoded.Rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return decoded;
}

// Number of pixels whose colour differs from the back buffer's.
inline int PixelDifferences(const DecodedPng& picture, const ScreenSurface& surface)
{
    int differences = 0;
    for (std::size_t pixel = 0; pixel < surface.BackBuffer.size(); ++pixel) {
        const Colour colour = surface.BackBuffer[pixel];
        // A pixel counts once however many of its channels differ. The picture must have at least
        // as many pixels as the surface, as nothing here checks the index.
        differences += picture.Rgb[pixel * 3] != RedOf(colour)
            || picture.Rgb[pixel * 3 + 1] != GreenOf(colour) || picture.Rgb[pixel * 3 + 2] != BlueOf(colour);
    }
    return differences;
}

inline void ExpectPictureOf(const std::string& bytes, const ScreenSurface& surface)
{
    const DecodedPng picture = DecodePng(bytes);
    // These checks use ASSERT because PixelDifferences would read past the end of Rgb if the
    // picture had failed to decode or was too small.
    ASSERT_TRUE(picture.Ok);
    EXPECT_EQ(picture.BitDepth, 8u);
    EXPECT_EQ(picture.ColourType, static_cast<unsigned>(PNG_COLOR_TYPE_RGB));
    ASSERT_EQ(picture.Width, static_cast<png_uint_32>(PictureWidth));
    ASSERT_EQ(picture.Height, static_cast<png_uint_32>(PictureHeight));
    EXPECT_EQ(PixelDifferences(picture, surface), 0);
}
