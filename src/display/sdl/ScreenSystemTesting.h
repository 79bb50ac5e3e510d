// ScreenSystemTesting.h: hooks for tests into the screen system; the program never calls them.
#pragma once

// InitScreenSystem refuses SDL's drivers that show nothing ("dummy", "offscreen"), so that the program
// cannot run unseen. A test names the one such driver it wants here; nullptr restores the refusal.
// Takes effect at the next InitScreenSystem that finds the system not ready.
void SelectScreenSystemDriverForTesting(const char* driverName);

// While set, no renderer or texture can be made: opening a surface in a window fails,
// and a lost device cannot be brought back.
void RefuseScreenDevicesForTesting(bool refuse);
