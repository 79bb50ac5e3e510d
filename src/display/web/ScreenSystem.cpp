// ScreenSystem.cpp: the page's 2D canvas, accepted where the browser gives one.
#include "display/Platform.h"

#include <emscripten/emscripten.h>

namespace {

bool screenSystemReady = false;

} // namespace

// clang-format off
EM_JS(int, LangtonCanvasAvailable, (), {
    if (typeof document == "undefined")
        return 0;
    const canvas = document.getElementById("screen");
    return canvas && canvas.getContext && canvas.getContext("2d", { alpha: false }) ? 1 : 0;
});
// clang-format on

int InitScreenSystem()
{
    if (!screenSystemReady)
        screenSystemReady = LangtonCanvasAvailable() != 0;
    return screenSystemReady ? 1 : 0;
}

bool IsScreenSystemReady() { return screenSystemReady; }

void ReleaseScreenSystem() { screenSystemReady = false; }
