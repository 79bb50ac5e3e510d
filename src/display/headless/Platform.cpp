// Platform.cpp: the headless layer's start-up and screen system: nothing to prepare, and a screen system that
// is always there unless a test refuses it.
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
