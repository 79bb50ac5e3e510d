// ScreenSystem.cpp: the page's canvas, handed over to the program's worker, accepted where it gives a
// 2D context.
#include "display/Platform.h"

#include <emscripten/emscripten.h>

#include "display/layer/LayerHooks.h"

// clang-format off
EM_JS(int, LangtonCanvasAvailable, (), {
    const canvas = Module["langtonCanvas"];
    return canvas && canvas.getContext && canvas.getContext("2d", { alpha: false }) ? 1 : 0;
});
// clang-format on

bool StartLayerScreenSystem() { return LangtonCanvasAvailable() != 0; }

void StopLayerScreenSystem(bool) { }
