// ScreenSystemTesting.h: hooks for tests into the screen system; the program never calls them.
#pragma once
#include <vector>

#include "display/ScreenSurface.h"

// InitScreenSystem refuses SDL's drivers that show nothing ("dummy", "offscreen"), so that the program
// cannot run unseen. A test names the one such driver it wants here; nullptr restores the refusal.
// Takes effect at the next InitScreenSystem that finds the system not ready.
void SelectScreenSystemDriverForTesting(const char* driverName);

// While set, no renderer or texture can be made: opening a surface in a window fails,
// and a lost device cannot be brought back.
void RefuseScreenDevicesForTesting(bool refuse);

// While set, a surface opened in a window presents through SDL's renderer even where it would write into
// the window's own framebuffer, so that tests can hold both ways of presenting to the same picture.
void PreferRendererForTesting(bool prefer);
bool UsesWindowSurfaceForTesting(const ScreenSurface& surface);

// What the window shows of the surface's rectangle, as Colour values; empty when it cannot be read.
std::vector<Colour> PresentedPictureForTesting(const ScreenSurface& surface);
// The same for the whole of the window's client area, row by row.
std::vector<Colour> WindowPictureForTesting(const ScreenSurface& surface);
