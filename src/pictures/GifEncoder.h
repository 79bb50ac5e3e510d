// GifEncoder.h: animated GIF files, a frame at a time.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

struct GifColour {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
};

// Where a frame goes on the screen and how it is shown.
struct GifFrame {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int Delay = 0;        // hundredths of a second
    int Transparent = -1; // the colour index left showing what was there before, or -1 for none
    int Disposal = 1;     // after the delay: 0 unspecified, 1 left in place, 2 background, 3 restored
};

// Appends the GIF89a file's bytes to the caller's buffer as it goes, so that the caller may write
// them out and clear it between frames.
class GifEncoder {
public:
    // The header, the screen's size with its colour table (2 to 256 colours, a power of two) and, for
    // loops of 0 or more, the application extension that browsers read as the loop count (0: for ever).
    void Begin(std::vector<std::uint8_t>& out, int width, int height, std::span<const GifColour> colours,
               int loops);
    // One image: its control extension, its descriptor and its colour indices, row by row, LZW-coded.
    void AddFrame(std::vector<std::uint8_t>& out, const GifFrame& frame,
                  std::span<const std::uint8_t> indices);
    // The trailer.
    void Finish(std::vector<std::uint8_t>& out);

private:
    int colourBits_ = 1;
};

// The LZW code stream of a frame's colour indices (each below 2^colourBits), with its code size byte
// first and in data sub-blocks, as it follows an image descriptor.
void PutGifImageData(std::vector<std::uint8_t>& out, int colourBits, std::span<const std::uint8_t> indices);
