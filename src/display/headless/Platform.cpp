// Platform.cpp: the headless layer's start-up and screen system: nothing to prepare, and a screen system that
// is always there unless a test refuses it.
#include "display/Platform.h"

#include "display/headless/Headless.h"

namespace {

bool screenSystemReady = false;
bool screenSystemRefused = false;

} // namespace

void StartPlatform() { }

int InitScreenSystem()
{
    if (!screenSystemReady && !screenSystemRefused)
        screenSystemReady = true;
    return screenSystemReady ? 1 : 0;
}

bool IsScreenSystemReady() { return screenSystemReady; }

void ReleaseScreenSystem() { screenSystemReady = false; }

void RefuseHeadlessScreenSystem(bool refuse) { screenSystemRefused = refuse; }
