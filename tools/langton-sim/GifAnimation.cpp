#include "GifAnimation.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "display/ScreenSurface.h"
#include "pictures/GifEncoder.h"

namespace {

// Indices 0 to 7 are the palette's, 8 the grey of other states; 9 marks a pixel left as it was, and has
// a colour of its own so that a reader that misses the mark shows it plainly. The table has 16
// entries, since GIF's hold a power of two.
constexpr int GreyIndex = PaletteSize;
constexpr int UnchangedIndex = PaletteSize + 1;
constexpr Colour UnchangedColour = MakeColour(255, 128, 0);
constexpr int ColourTableSize = 16;

} // namespace

bool GifAnimation::Flush(std::string& error)
{
    const bool written = write_(std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()), error);
    bytes_.clear();
    return written;
}

bool GifAnimation::Begin(TextWriter write, int width, int height, const Palette& palette, int delay,
                         std::string& error)
{
    write_ = std::move(write);
    width_ = width;
    height_ = height;
    delay_ = delay;
    palette_ = palette;

    GifColour colours[ColourTableSize] {};
    for (int index = 0; index < ColourTableSize; ++index) {
        const Colour colour = index < PaletteSize ? palette[static_cast<std::size_t>(index)]
            : index == GreyIndex                  ? InvalidStateColour
            : index == UnchangedIndex             ? UnchangedColour
                                                  : Colour { 0 };
        colours[index]
            = { static_cast<std::uint8_t>(RedOf(colour)), static_cast<std::uint8_t>(GreenOf(colour)),
                static_cast<std::uint8_t>(BlueOf(colour)) };
    }
    encoder_.Begin(bytes_, width, height, colours, 0); // loops for ever

    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    shown_.assign(pixels, 0);
    picture_.assign(pixels, 0);
    rectangle_.reserve(pixels);
    return Flush(error);
}

bool GifAnimation::AddFrame(const ScreenSurface& surface, std::string& error)
{
    // The back buffer holds only the palette's colours and the grey; the last colour found is the most
    // likely next one, so most pixels cost one comparison.
    Colour lastColour = palette_[0];
    std::uint8_t lastIndex = 0;
    for (std::size_t pixel = 0; pixel < picture_.size(); ++pixel) {
        const Colour colour = surface.BackBuffer[pixel];
        if (colour != lastColour) {
            lastColour = colour;
            const auto found = std::find(palette_.begin(), palette_.end(), colour);
            lastIndex
                = static_cast<std::uint8_t>(found != palette_.end() ? found - palette_.begin() : GreyIndex);
        }
        picture_[pixel] = lastIndex;
    }

    // The rectangle of pixels that differ from the last frame; the first frame is whole.
    const auto width = static_cast<std::size_t>(width_);
    int top = 0;
    int bottom = height_ - 1;
    int left = 0;
    int right = width_ - 1;
    if (frames_ > 0) {
        auto rowDiffers = [&](int y) {
            const std::size_t start = static_cast<std::size_t>(y) * width;
            return std::memcmp(&picture_[start], &shown_[start], width) != 0;
        };
        while (top < height_ && !rowDiffers(top))
            ++top;
        if (top == height_) {
            top = bottom = left = right = 0; // nothing changed: one pixel, left as it was
        } else {
            while (!rowDiffers(bottom))
                --bottom;
            left = width_;
            right = -1;
            for (int y = top; y <= bottom; ++y) {
                const std::size_t start = static_cast<std::size_t>(y) * width;
                int x = 0;
                while (x < left
                       && picture_[start + static_cast<std::size_t>(x)]
                           == shown_[start + static_cast<std::size_t>(x)])
                    ++x;
                left = std::min(left, x);
                x = width_ - 1;
                while (x > right
                       && picture_[start + static_cast<std::size_t>(x)]
                           == shown_[start + static_cast<std::size_t>(x)])
                    --x;
                right = std::max(right, x);
            }
        }
    }

    // The next frame is laid over this one; inside the rectangle, what did not change is transparent.
    GifFrame frame;
    frame.Left = left;
    frame.Top = top;
    frame.Width = right - left + 1;
    frame.Height = bottom - top + 1;
    frame.Delay = delay_;
    frame.Transparent = frames_ > 0 ? UnchangedIndex : -1;
    frame.Disposal = 1;
    rectangle_.clear();
    for (int y = top; y <= bottom; ++y) {
        const std::size_t start = static_cast<std::size_t>(y) * width;
        for (int x = left; x <= right; ++x) {
            const std::size_t pixel = start + static_cast<std::size_t>(x);
            rectangle_.push_back(frames_ > 0 && picture_[pixel] == shown_[pixel] ? UnchangedIndex
                                                                                 : picture_[pixel]);
        }
    }
    encoder_.AddFrame(bytes_, frame, rectangle_);
    if (!Flush(error))
        return false;
    shown_.swap(picture_);
    ++frames_;
    return true;
}

bool GifAnimation::Finish(std::string& error)
{
    encoder_.Finish(bytes_);
    return Flush(error);
}
