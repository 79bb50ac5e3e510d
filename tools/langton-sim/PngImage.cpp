/*
 * Flattens the back buffer's colours to bytes, encodes them in memory and hands the writer the
 * finished file in one call.
 */
#include "PngImage.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "display/ScreenSurface.h"
#include "pictures/PngEncoder.h"

bool WritePng(const ScreenSurface& surface, const TextWriter& write, std::string& error)
{
    std::vector<std::uint8_t> pixels;
    pixels.reserve(surface.BackBuffer.size() * 3);
    for (const Colour colour : surface.BackBuffer) {
        // Pixel i starts at byte 3 * i, so pixel 2 fills bytes 6 to 8.
        pixels.push_back(static_cast<std::uint8_t>(RedOf(colour)));
        pixels.push_back(static_cast<std::uint8_t>(GreenOf(colour)));
        pixels.push_back(static_cast<std::uint8_t>(BlueOf(colour)));
    }
    const std::vector<std::uint8_t> file = EncodeRgbPng(surface.Width, surface.Height, pixels);
    // The view borrows the bytes of file, which die on return, so write must not keep it.
    return write(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()), error);
}
