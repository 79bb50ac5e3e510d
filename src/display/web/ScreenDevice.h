// ScreenDevice.h: what presents the back buffer in the browser: the page's ImageData views the back
// buffer itself in the wasm heap, its changes made opaque, and puts it onto the canvas's 2D context.
#pragma once
#include <cstdint>
#include <vector>

struct ScreenDevice {
    std::vector<std::int32_t> Bands;  // left, top, right, bottom of the changes in each row of tiles
};
