#include "GifAnimation.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gif_lib.h>

#include "OutputFile.h"
#include "display/ScreenSurface.h"

namespace {

// Indices 0 to 7 are the palette's, 8 the grey of other states; 9 marks a pixel left as it was, and has
// a colour of its own so that a reader that misses the mark shows it plainly. The table has 16
// entries, since GIF's hold a power of two.
constexpr int GreyIndex = PaletteSize;
constexpr int UnchangedIndex = PaletteSize + 1;
constexpr Colour UnchangedColour = MakeColour(255, 128, 0);
constexpr int ColourTableSize = 16;

} // namespace

GifAnimation::~GifAnimation()
{
    if (gif_ != nullptr) {
        // Only after a failure: the output is discarded anyway, so nothing more is written to it.
        output_ = nullptr;
        EGifCloseFile(gif_, nullptr);
    }
}

int GifAnimation::WriteBytes(GifFileType* gif, const std::uint8_t* bytes, int length)
{
    auto* self = static_cast<GifAnimation*>(gif->UserData);
    if (self->output_ == nullptr || self->writeError_ != 0)
        return 0;
    errno = 0;
    const std::size_t count = static_cast<std::size_t>(length);
    if (std::fwrite(bytes, 1, count, self->output_->Stream) != count) {
        self->writeError_ = errno != 0 ? errno : EIO;
        return 0;
    }
    return length;
}

bool GifAnimation::Failed(int gifError, std::string& error)
{
    const char* reason = writeError_ != 0 ? std::strerror(writeError_) : GifErrorString(gifError);
    error = OutputError(*output_, reason != nullptr ? reason : "GIF error");
    return false;
}

bool GifAnimation::Begin(OutputFile& output, int width, int height, const Palette& palette, int delay,
                         std::string& error)
{
    output_ = &output;
    width_ = width;
    height_ = height;
    delay_ = delay;
    palette_ = palette;
    int openError = 0;
    gif_ = EGifOpen(this, &GifAnimation::WriteBytes, &openError);
    if (gif_ == nullptr) {
        error = OutputError(output, GifErrorString(openError));
        return false;
    }

    GifColorType colours[ColourTableSize] {};
    for (int index = 0; index < ColourTableSize; ++index) {
        const Colour colour = index < PaletteSize ? palette[static_cast<std::size_t>(index)]
            : index == GreyIndex                  ? InvalidStateColour
            : index == UnchangedIndex             ? UnchangedColour
                                                  : Colour { 0 };
        colours[index] = { static_cast<GifByteType>(RedOf(colour)), static_cast<GifByteType>(GreenOf(colour)),
                           static_cast<GifByteType>(BlueOf(colour)) };
    }
    ColorMapObject* map = GifMakeMapObject(ColourTableSize, colours);
    if (map == nullptr) {
        error = OutputError(output, std::strerror(ENOMEM));
        return false;
    }
    EGifSetGifVersion(gif_, true); // the extensions below are GIF89a's
    const bool screen = EGifPutScreenDesc(gif_, width, height, 8, 0, map) == GIF_OK;
    GifFreeMapObject(map);
    if (!screen)
        return Failed(gif_->Error, error);

    // The application extension that browsers take to mean: loop, for ever (a count of 0).
    static const char netscape[] = "NETSCAPE2.0";
    static const std::uint8_t loopForEver[] = { 1, 0, 0 };
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK
        || EGifPutExtensionBlock(gif_, 11, netscape) != GIF_OK
        || EGifPutExtensionBlock(gif_, sizeof loopForEver, loopForEver) != GIF_OK
        || EGifPutExtensionTrailer(gif_) != GIF_OK)
        return Failed(gif_->Error, error);

    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    shown_.assign(pixels, 0);
    picture_.assign(pixels, 0);
    row_.assign(static_cast<std::size_t>(width), 0);
    return true;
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

    GraphicsControlBlock control {};
    control.DisposalMode = DISPOSE_DO_NOT; // the next frame is laid over this one
    control.UserInputFlag = false;
    control.DelayTime = delay_;
    control.TransparentColor = frames_ > 0 ? UnchangedIndex : NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const auto length = static_cast<int>(EGifGCBToExtension(&control, extension));
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, length, extension) != GIF_OK
        || EGifPutImageDesc(gif_, left, top, right - left + 1, bottom - top + 1, false, nullptr) != GIF_OK)
        return Failed(gif_->Error, error);
    for (int y = top; y <= bottom; ++y) {
        const std::size_t start = static_cast<std::size_t>(y) * width;
        std::size_t out = 0;
        for (int x = left; x <= right; ++x, ++out) {
            const std::size_t pixel = start + static_cast<std::size_t>(x);
            row_[out] = frames_ > 0 && picture_[pixel] == shown_[pixel] ? UnchangedIndex : picture_[pixel];
        }
        if (EGifPutLine(gif_, row_.data(), right - left + 1) != GIF_OK)
            return Failed(gif_->Error, error);
    }
    shown_.swap(picture_);
    ++frames_;
    return true;
}

bool GifAnimation::Finish(std::string& error)
{
    // EGifCloseFile writes the trailer and frees the writer whatever happens; a write that fails is
    // noticed by the write function.
    int closeError = 0;
    const bool closed = EGifCloseFile(gif_, &closeError) == GIF_OK;
    gif_ = nullptr;
    return writeError_ == 0 && closed ? true : Failed(closeError, error);
}
