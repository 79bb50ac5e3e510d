// ScreenSystem.cpp: the page's canvas, handed over to the program's worker, accepted where it gives a
// 2D context.
#include "display/Platform.h"

#include <emscripten/emscripten.h>

namespace {

bool screenSystemReady = false;

} // namespace

// clang-format off
EM_JS(int, LangtonCanvasAvailable, (), {
    const canvas = Module["langtonCanvas"];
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
