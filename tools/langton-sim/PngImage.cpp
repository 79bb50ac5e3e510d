/*
 * Flattens the back buffer into RGB bytes and has libpng encode them to the stream, which
 * OpenOutput must have opened; committing or discarding the output is left to the caller.
 */
#include "PngImage.h"

#include <cstdint>
#include <png.h>
#include <vector>

#include "OutputFile.h"
#include "display/ScreenSurface.h"

bool WritePng(const ScreenSurface& surface, OutputFile& output, std::string& error)
{
    std::vector<std::uint8_t> pixels;
    pixels.reserve(surface.BackBuffer.size() * 3);
    for (const Colour colour : surface.BackBuffer) {
        pixels.push_back(static_cast<std::uint8_t>(RedOf(colour)));
        pixels.push_back(static_cast<std::uint8_t>(GreenOf(colour)));
        pixels.push_back(static_cast<std::uint8_t>(BlueOf(colour)));
    }

    // libpng's simplified interface reports errors in the image record instead of by longjmp.
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(surface.Width);
    image.height = static_cast<png_uint_32>(surface.Height);
    image.format = PNG_FORMAT_RGB;
    // Stride 0 means rows without padding, Width * 3 bytes each, so BackBuffer must hold at least
    // Width * Height colours, row after row.
    const bool written = png_image_write_to_stdio(&image, output.Stream, 0, pixels.data(), 0, nullptr) != 0;
    if (!written)
        error = OutputError(output, image.message);
    png_image_free(&image);
    return written;
}
