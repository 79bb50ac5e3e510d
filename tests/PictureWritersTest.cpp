// Our deflate, PNG and GIF writers, held to readers of other hands: zlib's inflate, libpng and giflib.
// Random pictures and frame sequences of many shapes must read back as they were given.
#include <gtest/gtest.h>

#ifdef LANGTON_PICTURE_READERS

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <gif_lib.h>
#include <numeric>
#include <png.h>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>
#include <zlib.h>

#include "pictures/Deflate.h"
#include "pictures/GifEncoder.h"
#include "pictures/PngEncoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The bytes zlib's inflate makes of a stream, which must end exactly where the stream does.
bool Inflate(const Bytes& stream, std::size_t size, Bytes& out)
{
    // The spare byte gives zlib a real buffer even when size is 0. It also lets a stream that
    // inflates to one byte too many succeed here, so that the caller's comparison sees the wrong
    // length.
    out.assign(size + 1, 0);
    // Both lengths go in as limits and come back as results: length turns from the room in out
    // into the bytes written, consumed from the bytes offered into the bytes read.
    uLongf length = static_cast<uLongf>(out.size());
    uLong consumed = static_cast<uLong>(stream.size());
    // uncompress2 accepts bytes left over after the stream's checksum, so only comparing consumed
    // with the size catches them.
    if (uncompress2(out.data(), &length, stream.data(), &consumed) != Z_OK || consumed != stream.size())
        return false;
    out.resize(length);
    return true;
}

// Values run from 0 to alphabet - 1, so alphabet must be from 1 to 256; 1 gives nothing but zeros.
// The generator is taken by reference: each call moves it on, and an added call changes all data
// drawn after it.
Bytes RandomBytes(std::mt19937& random, std::size_t size, int alphabet)
{
    std::uniform_int_distribution<int> pick(0, alphabet - 1);
    Bytes bytes(size);
    for (std::uint8_t& byte : bytes)
        byte = static_cast<std::uint8_t>(pick(random));
    return bytes;
}

Bytes Repeated(const Bytes& block, int times)
{
    Bytes bytes;
    for (int count = 0; count < times; ++count)
        bytes.insert(bytes.end(), block.begin(), block.end());
    return bytes;
}

TEST(PictureWriters, ChecksumsHaveTheirStandardValues)
{
    const Bytes check = AsBytes("123456789");
    EXPECT_EQ(Crc32(check), 0xCBF43926u);
    EXPECT_EQ(Adler32(AsBytes("Wikipedia")), 0x11E60398u);
    // Going on from an earlier result is the same as one pass, also across the sums' reduction.
    std::mt19937 random(7);
    // The parts of 6000 and 14000 bytes are both longer than 5552, the most bytes of 255 that
    // Adler-32's 32-bit sums can take before they must be reduced modulo 65521.
    const Bytes longer = RandomBytes(random, 20000, 256);
    const std::span<const std::uint8_t> whole(longer);
    // The second argument is the checksum so far. zlib's sums start from 0 for CRC-32 and from 1
    // for Adler-32, so the calls without that argument must start there too.
    EXPECT_EQ(Crc32(whole.subspan(6000), Crc32(whole.first(6000))), crc32(0, longer.data(), 20000));
    EXPECT_EQ(Adler32(whole.subspan(6000), Adler32(whole.first(6000))), adler32(1, longer.data(), 20000));
}

TEST(PictureWriters, ZlibStreamsInflateToTheirBytes)
{
    std::mt19937 random(2024);
    // Frequencies like Fibonacci's make Huffman trees deeper than deflate's 15 bits allow.
    Bytes skewed;
    {
        // The counts run 1, 2, 3, 5, 8 and so on to 75025 for symbol 23, 196416 bytes in all. Each
        // merge of a Huffman tree over them joins the sum so far with just the next symbol, so
        // without a limit the rarest symbols would lie 23 levels deep.
        std::uint64_t previous = 1;
        std::uint64_t count = 1;
        for (std::uint8_t symbol = 0; symbol < 24; ++symbol) {
            skewed.insert(skewed.end(), count, symbol);
            const std::uint64_t next = previous + count;
            previous = count;
            count = next;
        }
        // Unshuffled, the symbols would stand in long runs that matches swallow, and few literals
        // would be left to give the Huffman codes these frequencies.
        std::shuffle(skewed.begin(), skewed.end(), random);
    }
    Bytes text;
    // 37 and 1000 share no factor, so the numbers go through all of 0 to 999 before they repeat:
    // 0, 37, 74, ..., 999, 36. One such round is 36890 bytes, more than the 32768-byte window, so
    // matches come from similar lines and not from the previous round.
    for (int line = 0; line < 3000; ++line)
        for (const char c : "the grid repeats from generation " + std::to_string(line * 37 % 1000) + "\n")
            text.push_back(static_cast<std::uint8_t>(c));
    Bytes runs;
    // Runs of 0 to 599 bytes fall on both sides of 258, deflate's longest match, so some need
    // several matches in a row. Neighbouring runs may have the same value and join.
    for (int run = 0; run < 2000; ++run)
        runs.insert(runs.end(), static_cast<std::size_t>(random() % 600),
                    static_cast<std::uint8_t>(random() % 3));
    // Braced initialisers are evaluated from first to last, so the rows draw from the generator in
    // the order they are written. A random row put in the middle changes the data of those below
    // it.
    const struct {
        const char* Name;
        Bytes Input;
    } cases[] = {
        { "empty", {} },
        { "one byte", { 42 } },
        { "two bytes", { 0, 255 } },
        { "three equal bytes", { 9, 9, 9 } },
        { "a megabyte of zeros: the longest matches, the farthest back", Bytes(1 << 20, 0) },
        { "random bytes: stored blocks", RandomBytes(random, 200000, 256) },
        { "random bytes over two blocks", RandomBytes(random, 65536, 256) },
        { "a block again 32768 bytes on: the farthest match", Repeated(RandomBytes(random, 32768, 256), 2) },
        { "a block again 32769 bytes on: just past the window",
          Repeated(RandomBytes(random, 32769, 256), 2) },
        { "four symbols: Huffman codes made for the block", RandomBytes(random, 300000, 4) },
        { "skewed frequencies: codes limited to 15 bits", skewed },
        { "text: matches at every distance", text },
        { "runs of random lengths", runs },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        const Bytes stream = ZlibCompress(row.Input);
        Bytes out;
        // A stream that does not inflate ends the whole test here, as out then holds nothing worth
        // comparing; the rows after it are not run.
        ASSERT_TRUE(Inflate(stream, row.Input.size(), out));
        EXPECT_TRUE(out == row.Input);
        // Never larger than the bytes stored as they are: 5 bytes for a block of at least 32768 bytes
        // or the last, and the stream's 6.
        EXPECT_LE(stream.size(), row.Input.size() + (row.Input.size() / 32768 + 1) * 5 + 6);
    }
    // Runs of zeros and the text compress as a general-purpose deflate does.
    EXPECT_LT(ZlibCompress(Bytes(1 << 20, 0)).size(), 1100u);
    // The text is 110670 bytes in 3000 lines, so the limit is 22134 bytes, a little over 7 for
    // each line.
    EXPECT_LT(ZlibCompress(text).size(), text.size() / 5);
}

// Ok stays false until libpng has read the whole picture, and the other fields mean nothing before
// that. BitDepth and ColourType are the file's own header bytes, as libpng's simplified reader
// converts whatever it finds to the format asked for and would hide a wrong one.
struct DecodedPng {
    bool Ok = false;
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    int BitDepth = 0;
    int ColourType = 0;
    Bytes Rgb;
};

DecodedPng ReadPng(const Bytes& file)
{
    DecodedPng decoded;
    // 33 bytes are the 8 of the signature and the 25 of the IHDR chunk: length 4, type 4, data 13,
    // CRC 4. In the data, width and height fill bytes 16 to 23, so bit depth is byte 24 and colour
    // type byte 25.
    if (file.size() < 33)
        return decoded;
    decoded.BitDepth = file[24];
    decoded.ColourType = file[25];
    png_image image {};
    // libpng refuses a png_image whose version is not set, and expects the rest to be zero, as the
    // braces above leave it.
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0)
        return decoded;
    // This must come after the header is read, which sets format to the file's own, and before
    // PNG_IMAGE_SIZE, which works out the buffer from it: 3 bytes a pixel here.
    image.format = PNG_FORMAT_RGB;
    decoded.Width = image.width;
    decoded.Height = image.height;
    decoded.Rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without gaps, the layout that the pictures are given in,
    // so the two can be compared as they are. No background is needed as RGB is read from a file
    // without alpha.
    decoded.Ok = png_image_finish_read(&image, nullptr, decoded.Rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return decoded;
}

// The filter type of each row, from the IDAT chunks' data inflated.
std::set<int> FiltersOf(const Bytes& file, int width, int height)
{
    // A PNG's IDAT chunks are pieces of one zlib stream and may be cut anywhere, so they are
    // joined before inflating.
    Bytes stream;
    // The walk starts after the 8-byte signature. Each chunk has 12 bytes around its data: length,
    // type and CRC. IHDR at 8 holds 13 bytes, so the next chunk is at 8 + 13 + 12 = 33.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        // The length is stored high byte first. Each byte is widened before its shift, as a byte
        // of 128 or more shifted by 24 would not fit an int.
        const std::size_t length = (std::size_t { file[at] } << 24) | (std::size_t { file[at + 1] } << 16)
            | (std::size_t { file[at + 2] } << 8) | file[at + 3];
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
            stream.insert(stream.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        at += length + 12;
    }
    // Each row is its pixels with the filter type in front: 200 pixels make 601 bytes, so the
    // filter types stand at 0, 601, 1202 and so on.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3 + 1;
    Bytes rows;
    std::set<int> filters;
    // Data that does not inflate gives an empty set, which no picture read properly can give, as
    // every row has a filter type.
    if (!Inflate(stream, rowBytes * static_cast<std::size_t>(height), rows))
        return filters;
    for (std::size_t row = 0; row < rows.size(); row += rowBytes)
        filters.insert(rows[row]);
    return filters;
}

TEST(PictureWriters, PngPicturesReadBackAsTheyWereGiven)
{
    std::mt19937 random(33);
    struct Picture {
        const char* Name;
        int Width;
        int Height;
        Bytes Rgb;
    };
    std::vector<Picture> pictures;
    pictures.push_back({ "one pixel", 1, 1, { 1, 2, 3 } });
    // A single row has no row above it, and a single column has no pixel to the left; PNG's
    // filters count both as zeros.
    pictures.push_back({ "one row", 257, 1, RandomBytes(random, 257 * 3, 256) });
    pictures.push_back({ "one column", 1, 300, RandomBytes(random, 300 * 3, 256) });
    pictures.push_back({ "noise", 97, 61, RandomBytes(random, 97 * 61 * 3, 256) });
    // Gradients favour the Sub, Up, Average and Paeth filters in turn.
    Bytes gradient(200 * 150 * 3);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            const auto at = static_cast<std::size_t>((y * 200 + x) * 3);
            // Red rises by 3 for each pixel and by 1 for each row, and wraps: x = 100, y = 0 gives
            // 300, stored as 44. Green is the same along a row, and blue grows faster the lower
            // the row, so no one filter suits all rows.
            gradient[at] = static_cast<std::uint8_t>(x * 3 + y);
            gradient[at + 1] = static_cast<std::uint8_t>(y * 5);
            gradient[at + 2] = static_cast<std::uint8_t>((x * y) / 7);
        }
    pictures.push_back({ "gradients", 200, 150, gradient });
    // The window's kind of picture: 2 by 2 boxes in a few colours, black below.
    Bytes boxes(640 * 480 * 3, 0);
    // One state for each cell of the visible field, 320 by 201, which fills 402 of the 480 rows;
    // the rest keep the zeros that boxes began with.
    const Bytes cells = RandomBytes(random, 320 * 201, 8);
    for (int y = 0; y < 402; ++y)
        for (int x = 0; x < 640; ++x) {
            // Halving both coordinates gives four pixels the same cell: x = 7, y = 5 and x = 6, y
            // = 4 both read cell 2 * 320 + 3 = 643.
            const int cell = cells[static_cast<std::size_t>((y / 2) * 320 + x / 2)];
            const auto at = static_cast<std::size_t>((y * 640 + x) * 3);
            // With cells from 0 to 7 nothing wraps: red reaches 252, and green goes down to 45.
            boxes[at] = static_cast<std::uint8_t>(cell * 36);
            boxes[at + 1] = static_cast<std::uint8_t>(255 - cell * 30);
            boxes[at + 2] = static_cast<std::uint8_t>((cell & 1) * 200);
        }
    pictures.push_back({ "2 by 2 boxes", 640, 480, boxes });
    for (int trial = 0; trial < 20; ++trial) {
        const int width = 1 + static_cast<int>(random() % 64);
        const int height = 1 + static_cast<int>(random() % 64);
        // The alphabet of 1 to 256 values makes anything from a black picture to full noise.
        pictures.push_back({ "random size", width, height,
                             RandomBytes(random, static_cast<std::size_t>(width * height * 3),
                                         1 + static_cast<int>(random() % 256)) });
    }
    // Gathered over all pictures, since a single one need not use every filter.
    std::set<int> filtersUsed;
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(std::string(picture.Name) + " " + std::to_string(picture.Width) + "x"
                     + std::to_string(picture.Height));
        const Bytes file = EncodeRgbPng(picture.Width, picture.Height, picture.Rgb);
        const std::set<int> filters = FiltersOf(file, picture.Width, picture.Height);
        filtersUsed.insert(filters.begin(), filters.end());
        const DecodedPng decoded = ReadPng(file);
        ASSERT_TRUE(decoded.Ok);
        EXPECT_EQ(decoded.BitDepth, 8);
        EXPECT_EQ(decoded.ColourType, PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(decoded.Width, static_cast<std::uint32_t>(picture.Width));
        EXPECT_EQ(decoded.Height, static_cast<std::uint32_t>(picture.Height));
        EXPECT_TRUE(decoded.Rgb == picture.Rgb);
    }
    // The pictures above have rows that each of the five filters suits best, so each was read back.
    EXPECT_EQ(filtersUsed, (std::set<int> { 0, 1, 2, 3, 4 }));
}

// One animation, described once for both writers and for the check. Each frame's Indices hold one
// colour index for each pixel, row by row, and Loops is -1 for no loop extension, the value that
// LoopCount gives when it finds none.
struct GifInput {
    int Width = 0;
    int Height = 0;
    std::vector<GifColour> Colours;
    int Loops = -1;
    struct Frame {
        GifFrame Place;
        Bytes Indices;
    };
    std::vector<Frame> Frames;
};

// The calls must come in this order, with the same buffer: Begin, AddFrame for each frame, then
// Finish. The encoder is new for each file, so nothing carries over from an earlier one.
Bytes EncodeGif(const GifInput& input)
{
    Bytes file;
    GifEncoder encoder;
    encoder.Begin(file, input.Width, input.Height, input.Colours, input.Loops);
    for (const GifInput::Frame& frame : input.Frames)
        encoder.AddFrame(file, frame.Place, frame.Indices);
    encoder.Finish(file);
    return file;
}

// It borrows the file's bytes, so they must outlive the giflib handle that reads through it.
struct MemoryReader {
    const Bytes* File;
    std::size_t At = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* bytes, int length)
{
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    // Cut to what is left, so At never passes the end. At the end the count is 0, and giflib takes
    // a count shorter than it asked for as a failed read.
    const std::size_t count = std::min(static_cast<std::size_t>(length), reader->File->size() - reader->At);
    std::memcpy(bytes, reader->File->data() + reader->At, count);
    reader->At += count;
    return static_cast<int>(count);
}

// The loop count of the NETSCAPE2.0 extension in the blocks, or -1.
int LoopCount(const ExtensionBlock* blocks, int count)
{
    // giflib keeps each sub-block as a block of its own, so the name and the count are neighbours,
    // and a name in the last block has no count to read. The count is stored low byte first: 1,
    // 0x2C, 0x01 means 300.
    for (int block = 0; block + 1 < count; ++block)
        if (blocks[block].Function == APPLICATION_EXT_FUNC_CODE && blocks[block].ByteCount == 11
            && std::memcmp(blocks[block].Bytes, "NETSCAPE2.0", 11) == 0 && blocks[block + 1].ByteCount == 3
            && blocks[block + 1].Bytes[0] == 1)
            return blocks[block + 1].Bytes[1] | (blocks[block + 1].Bytes[2] << 8);
    return -1;
}

// Reads the file with giflib and checks it holds the input: screen, colours, loop count, and every
// frame's place, timing, transparency, disposal and indices.
void ExpectGifHolds(const Bytes& file, const GifInput& input)
{
    MemoryReader reader { &file };
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
    // These assertions leave only this function; the test that called it goes on with its next
    // check.
    ASSERT_NE(gif, nullptr) << GifErrorString(error);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
    EXPECT_EQ(reader.At, file.size()); // the trailer is the last byte
    EXPECT_EQ(gif->SWidth, input.Width);
    EXPECT_EQ(gif->SHeight, input.Height);
    ASSERT_NE(gif->SColorMap, nullptr);
    // A GIF colour table has a power of two entries, so 3 colours come back as 4; only those given
    // are compared.
    ASSERT_GE(gif->SColorMap->ColorCount, static_cast<int>(input.Colours.size()));
    for (std::size_t index = 0; index < input.Colours.size(); ++index) {
        const GifColorType colour = gif->SColorMap->Colors[index];
        EXPECT_EQ(colour.Red, input.Colours[index].Red);
        EXPECT_EQ(colour.Green, input.Colours[index].Green);
        EXPECT_EQ(colour.Blue, input.Colours[index].Blue);
    }
    // giflib attaches extensions to the image that follows them, and only those after the last
    // image to the file. The loop extension may thus turn up in either place; as a missing one
    // counts as -1, the maximum keeps the one found.
    int loops = LoopCount(gif->ExtensionBlocks, gif->ExtensionBlockCount);
    ASSERT_EQ(gif->ImageCount, static_cast<int>(input.Frames.size()));
    for (int index = 0; index < gif->ImageCount; ++index) {
        SCOPED_TRACE("frame " + std::to_string(index));
        const SavedImage& image = gif->SavedImages[index];
        loops = std::max(loops, LoopCount(image.ExtensionBlocks, image.ExtensionBlockCount));
        const GifFrame& place = input.Frames[static_cast<std::size_t>(index)].Place;
        EXPECT_EQ(image.ImageDesc.Left, place.Left);
        EXPECT_EQ(image.ImageDesc.Top, place.Top);
        EXPECT_EQ(image.ImageDesc.Width, place.Width);
        EXPECT_EQ(image.ImageDesc.Height, place.Height);
        EXPECT_FALSE(image.ImageDesc.Interlace);
        EXPECT_EQ(image.ImageDesc.ColorMap, nullptr);
        GraphicsControlBlock control {};
        // This fails when the frame has no graphic control extension, so each frame must have one,
        // even with no delay and no transparency. giflib also gives -1 for no transparent colour,
        // so the value compares directly.
        ASSERT_EQ(DGifSavedExtensionToGCB(gif, index, &control), GIF_OK);
        EXPECT_EQ(control.DelayTime, place.Delay);
        EXPECT_EQ(control.TransparentColor, place.Transparent);
        EXPECT_EQ(control.DisposalMode, place.Disposal);
        const Bytes& indices = input.Frames[static_cast<std::size_t>(index)].Indices;
        EXPECT_TRUE(Bytes(image.RasterBits, image.RasterBits + indices.size()) == indices);
    }
    EXPECT_EQ(loops, input.Loops);
    DGifCloseFile(gif, &error);
}

GifInput RandomAnimation(std::mt19937& random, int colourCount, int width, int height, int frames)
{
    GifInput input;
    input.Width = width;
    input.Height = height;
    for (int index = 0; index < colourCount; ++index)
        input.Colours.push_back({ static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                                  static_cast<std::uint8_t>(random()) });
    // The cast comes before the subtraction, as random() is unsigned and 0 - 1 would wrap.
    input.Loops = static_cast<int>(random() % 3) - 1; // none, for ever, once more
    for (int count = 0; count < frames; ++count) {
        GifInput::Frame frame;
        frame.Place.Left = static_cast<int>(random() % static_cast<unsigned>(width));
        frame.Place.Top = static_cast<int>(random() % static_cast<unsigned>(height));
        // The size is drawn from what is left beyond the corner, so a frame never leaves the
        // screen and the divisor is never 0: with width 31, Left 30 leaves only 1, and Left 10
        // gives 1 to 21.
        frame.Place.Width = 1 + static_cast<int>(random() % static_cast<unsigned>(width - frame.Place.Left));
        frame.Place.Height = 1 + static_cast<int>(random() % static_cast<unsigned>(height - frame.Place.Top));
        // The whole range of the format's 16-bit delay field.
        frame.Place.Delay = static_cast<int>(random() % 65536);
        frame.Place.Transparent
            = random() % 2 == 0 ? -1 : static_cast<int>(random() % static_cast<unsigned>(colourCount));
        frame.Place.Disposal = static_cast<int>(random() % 4);
        // Noise, or a few colours in runs, which make long strings and fill the code table slowly.
        const std::size_t pixels = static_cast<std::size_t>(frame.Place.Width * frame.Place.Height);
        if (random() % 2 == 0) {
            frame.Indices = RandomBytes(random, pixels, colourCount);
        } else {
            // Runs are 0 to 39 long, the last one cut so that exactly `pixels` indices come out. A
            // run of 0 adds nothing and the loop draws again.
            while (frame.Indices.size() < pixels)
                frame.Indices.insert(
                    frame.Indices.end(), std::min<std::size_t>(pixels - frame.Indices.size(), random() % 40),
                    static_cast<std::uint8_t>(random() % static_cast<unsigned>(std::min(colourCount, 3))));
        }
        input.Frames.push_back(std::move(frame));
    }
    return input;
}

// giflib takes any return value other than length as a failed write.
int WriteToMemory(GifFileType* gif, const GifByteType* bytes, int length)
{
    static_cast<Bytes*>(gif->UserData)
        ->insert(static_cast<Bytes*>(gif->UserData)->end(), bytes, bytes + length);
    return length;
}

// The same animation as giflib writes it, which langton-sim's files came from before it had its own
// writer, with the loop extension where ours puts it.
Bytes GiflibWrites(const GifInput& input)
{
    Bytes file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, WriteToMemory, &error);
    EXPECT_NE(gif, nullptr);
    if (gif == nullptr)
        return file;
    // giflib makes colour maps only with a power of two entries. 3 colours get a table of 4 whose
    // last entry is black, so the other writer must fill up with black too for the files to be
    // equal.
    int tableSize = 2;
    while (tableSize < static_cast<int>(input.Colours.size()))
        tableSize *= 2;
    std::vector<GifColorType> colours(static_cast<std::size_t>(tableSize), GifColorType { 0, 0, 0 });
    for (std::size_t index = 0; index < input.Colours.size(); ++index)
        colours[index] = { input.Colours[index].Red, input.Colours[index].Green, input.Colours[index].Blue };
    ColorMapObject* map = GifMakeMapObject(tableSize, colours.data());
    // This must come before the screen descriptor, as that call writes the file's version first.
    EGifSetGifVersion(gif, true);
    EXPECT_EQ(EGifPutScreenDesc(gif, input.Width, input.Height, 8, 0, map), GIF_OK);
    // giflib has taken its own copy of the map for the screen, so this one can go.
    GifFreeMapObject(map);
    if (input.Loops >= 0) {
        // The sub-block is an identifier of 1 and then the count, low byte first; 65535 gives 1,
        // 0xFF, 0xFF.
        const std::uint8_t loops[] = { 1, static_cast<std::uint8_t>(input.Loops & 0xFF),
                                       static_cast<std::uint8_t>(input.Loops >> 8) };
        EXPECT_EQ(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), GIF_OK);
        EXPECT_EQ(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), GIF_OK);
        EXPECT_EQ(EGifPutExtensionBlock(gif, 3, loops), GIF_OK);
        EXPECT_EQ(EGifPutExtensionTrailer(gif), GIF_OK);
    }
    for (const GifInput::Frame& frame : input.Frames) {
        GraphicsControlBlock control {};
        control.DisposalMode = frame.Place.Disposal;
        control.DelayTime = frame.Place.Delay;
        control.TransparentColor = frame.Place.Transparent;
        GifByteType extension[4];
        const auto length = static_cast<int>(EGifGCBToExtension(&control, extension));
        // The control extension applies to the image after it, so it is written before the image
        // descriptor.
        EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, length, extension), GIF_OK);
        EXPECT_EQ(EGifPutImageDesc(gif, frame.Place.Left, frame.Place.Top, frame.Place.Width,
                                   frame.Place.Height, false, nullptr),
                  GIF_OK);
        // EGifPutLine takes a pointer it may write through, and masks the pixels in place, so it
        // gets a copy and the input stays const.
        Bytes pixels = frame.Indices;
        // giflib counts pixels and not rows, so the whole frame can go in as one line.
        EXPECT_EQ(EGifPutLine(gif, pixels.data(), static_cast<int>(pixels.size())), GIF_OK);
    }
    // Closing writes the trailer byte and frees the handle; file is complete only after it.
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    return file;
}

TEST(PictureWriters, GifAnimationsReadBackAsTheyWereGiven)
{
    std::mt19937 random(1500);
    // Every colour table size, so every first code size (2 to 8 bits) and every widening up to 12.
    for (const int colours : { 2, 4, 8, 16, 32, 64, 128, 256 })
        for (const auto& [width, height, frames] :
             { std::tuple { 1, 1, 3 }, std::tuple { 31, 17, 12 }, std::tuple { 640, 480, 2 } }) {
            SCOPED_TRACE(std::to_string(colours) + " colours, " + std::to_string(width) + "x"
                         + std::to_string(height));
            const GifInput input = RandomAnimation(random, colours, width, height, frames);
            const Bytes file = EncodeGif(input);
            // The two checks catch different things: this one needs no second writer to say what
            // the file means, the next also fails on bytes that decode alike but differ.
            ExpectGifHolds(file, input);
            // Byte for byte: its LZW codes are giflib's, widened and cleared at the same codes.
            EXPECT_TRUE(file == GiflibWrites(input));
        }

    // A frame of one colour: each string is one index longer than the last, up to 2,000 of them.
    GifInput flat;
    // Strings of 1, 2, 3 and so on up to 2000 indices cover 2001000 pixels, just over the 2000000
    // of this frame.
    flat.Width = 2000;
    flat.Height = 1000;
    flat.Colours = { { 0, 0, 0 }, { 255, 255, 255 } };
    flat.Loops = 0;
    flat.Frames.push_back({ { 0, 0, 2000, 1000, 2, -1, 1 }, Bytes(2000 * 1000, 1) });
    // A table of 3 colours is given 4; the indices of a frame with no change at all; a delay of 0.
    GifInput odd;
    odd.Width = 5;
    odd.Height = 5;
    odd.Colours = { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } };
    // The largest count that two bytes hold, so both of them are checked.
    odd.Loops = 65535;
    odd.Frames.push_back({ { 0, 0, 5, 5, 0, -1, 0 }, RandomBytes(random, 25, 3) });
    odd.Frames.push_back({ { 4, 4, 1, 1, 0, 2, 1 }, { 2 } });
    for (const GifInput* input : { &flat, &odd }) {
        ExpectGifHolds(EncodeGif(*input), *input);
        EXPECT_TRUE(EncodeGif(*input) == GiflibWrites(*input));
    }
    // About 2000 codes of at most 12 bits make some 3000 bytes, so the limit leaves room for the
    // rest of the file but not for a writer that misses the long strings.
    EXPECT_LT(EncodeGif(flat).size(), 6000u); // long strings, as LZW should find them
}

} // namespace

#endif
