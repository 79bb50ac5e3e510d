// LayerHooks.h: what a platform layer writes beneath the screen operations of display/Platform.h: its
// system's own calls, and nothing else. The bookkeeping that every layer shares (whether the screen system
// is ready, a surface's preconditions and the order of its opening, the guard of a present and what a
// present's outcome does to the surface) is written once, in LayerOperations.cpp. headless/ is the
// smallest layer that supplies them all, and the one to copy for a new platform.
#pragma once
#include "display/ScreenSurface.h"
#include "display/WindowHandle.h"

// Makes the system usable; true when it is. Each InitScreenSystem tries again until one succeeds.
bool StartLayerScreenSystem();
// Gives back what starting took. Every ReleaseScreenSystem runs it, wasReady false where no start
// succeeded, since a failed start may have taken something too.
void StopLayerScreenSystem(bool wasReady);

// Whether the handle is an open window of this layer, one that a surface can open in.
bool IsLayerWindow(WindowHandle window);
// A stretching surface's size, where the layer fixes it at opening rather than at each present (the page's
// canvas keeps its size); other layers leave width and height as they are.
void SizeStretchedLayerSurface(WindowHandle window, int x, int y, int rightOffset, int bottomOffset, int& width,
                               int& height);
// What presents a width by height surface in the window, or null where the system refuses one.
ScreenDevice* OpenLayerDevice(WindowHandle window, int width, int height, bool autoStretch);
// Once the surface is attached: hooks the window so that the surface presents itself again when the
// window asks, and learns the display's refresh period. False where the window cannot be hooked; the
// surface is closed again then.
bool HookLayerWindow(ScreenSurface& surface);
// Gives the device back and the window its background where the surface was (the surface's ReleaseDevice).
void ReleaseLayerDevice(ScreenSurface& surface);

enum class LayerPresent {
    Shown, // the back buffer reached the window, or was handed to it
    Failed, // the presentation failed: the surface becomes inactive
    GaveUp, // a lost device did not come back: the surface becomes inactive and the present returns 0
};
// Shows the back buffer of an open, active surface in its window; what changed of it is forgotten after.
LayerPresent PresentToLayerWindow(ScreenSurface& surface);
