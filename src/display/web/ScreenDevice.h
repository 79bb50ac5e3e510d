// ScreenDevice.h: what presents the back buffer in the browser: a copy of it with opaque alpha, which
// the page's ImageData views in the wasm heap, put onto the canvas's 2D context.
#pragma once
#include <cstdint>
#include <vector>

struct ScreenDevice {
    std::vector<std::uint32_t> Frame; // red in the low byte, alpha 255 in the high byte: the canvas's RGBA
    std::vector<std::int32_t> Bands;  // left, top, right, bottom of the changes in each row of tiles
};
