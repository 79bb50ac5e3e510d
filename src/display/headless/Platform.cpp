// The headless layer: the whole of display/Platform.h with no window system, in memory, built on every
// platform. The driver's tests and the benchmarks run on it, and it is the layer to copy for a new platform:
// each of its files is what a layer must write, and no more.
//   Implements: a window whose client area is a pixel array, the hooks of layer/LayerHooks.h (a surface that
//   copies what changed into that array, placed or stretched, and its whole frame at a repaint), a poll over
//   the inputs that tests queue (Headless.h), and the test seams that refuse the screen system or a surface.
//   Does not: wait for a retrace or pace its presents, read a file of its own (the file source is the
//   platform's), or start anything at StartPlatform.
//   Depends on: the core alone.
//
// Platform.cpp: the start-up and the screen system: nothing to prepare, and a screen system that is always
// there unless a test refuses it.
#include "display/Platform.h"

#include "display/headless/Headless.h"
#include "display/layer/LayerHooks.h"

namespace {

bool screenSystemRefused = false;

} // namespace

void StartPlatform() { }

bool StartLayerScreenSystem() { return !screenSystemRefused; }

void StopLayerScreenSystem(bool) { }

void RefuseHeadlessScreenSystem(bool refuse) { screenSystemRefused = refuse; }
