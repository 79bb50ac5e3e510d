// GifAnimation.h: the window's pictures, one after another, as a looping animated GIF.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "display/RenderPass.h"
#include "TextWriter.h"
#include "pictures/GifEncoder.h"

struct ScreenSurface;

// Written as the frames come, so that a long animation needs no more memory than a short one. Every
// frame after the first holds only the rectangle that differs from the frame before, over which it is
// laid; inside the rectangle, a pixel that is as before is transparent.
class GifAnimation {
public:
    // Writes the header: the screen's size, the colour table (the palette and the grey of other
    // states) and the loop for ever. delay is in hundredths of a second.
    bool Begin(TextWriter write, int width, int height, const Palette& palette, int delay,
               std::string& error);
    // The surface's back buffer as the next frame.
    bool AddFrame(const ScreenSurface& surface, std::string& error);
    // Writes the trailer; before the output is committed.
    bool Finish(std::string& error);

private:
    bool Flush(std::string& error); // writes out what the encoder has put in bytes_

    TextWriter write_;
    GifEncoder encoder_;
    std::vector<std::uint8_t> bytes_;
    int width_ = 0;
    int height_ = 0;
    int delay_ = 0;
    Palette palette_ {};
    std::vector<std::uint8_t> shown_;     // the colour index of every pixel as the last frame left it
    std::vector<std::uint8_t> picture_;   // and as the next frame shows it
    std::vector<std::uint8_t> rectangle_; // the indices of the frame's rectangle, row by row
    std::int64_t frames_ = 0;
};
