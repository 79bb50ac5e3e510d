// GifAnimation.h: the window's pictures, one after another, as a looping animated GIF.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "display/RenderPass.h"

struct GifFileType;
struct OutputFile;
struct ScreenSurface;

// Written as the frames come, so that a long animation needs no more memory than a short one. Every
// frame after the first holds only the rectangle that differs from the frame before, over which it is
// laid; inside the rectangle, a pixel that is as before is transparent.
class GifAnimation {
public:
    GifAnimation() = default;
    ~GifAnimation();
    GifAnimation(const GifAnimation&) = delete;
    GifAnimation& operator=(const GifAnimation&) = delete;

    // Writes the header: the screen's size, the colour table (the palette and the grey of other
    // states) and the loop for ever. delay is in hundredths of a second.
    bool Begin(OutputFile& output, int width, int height, const Palette& palette, int delay,
               std::string& error);
    // The surface's back buffer as the next frame.
    bool AddFrame(const ScreenSurface& surface, std::string& error);
    // Writes the trailer; before the output is committed.
    bool Finish(std::string& error);

private:
    bool Failed(int gifError, std::string& error);
    static int WriteBytes(GifFileType* gif, const std::uint8_t* bytes, int length);

    OutputFile* output_ = nullptr;
    GifFileType* gif_ = nullptr;
    int writeError_ = 0; // errno of the first write that failed
    int width_ = 0;
    int height_ = 0;
    int delay_ = 0;
    Palette palette_ {};
    std::vector<std::uint8_t> shown_;   // the colour index of every pixel as the last frame left it
    std::vector<std::uint8_t> picture_; // and as the next frame shows it
    std::vector<std::uint8_t> row_;
    std::int64_t frames_ = 0;
};
