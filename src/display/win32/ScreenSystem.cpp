// ScreenSystem.cpp: GDI on the desktop of the program's session, accepted where the primary display
// offers a mode that the surface can show exactly.
#include "display/Platform.h"

#include <windows.h>

#include <mmsystem.h>

#include "display/layer/LayerHooks.h"

namespace {

// 32-bit pixels hold 8 bits each of red, green and blue; 16-bit ones are 5-6-5 or 5-5-5, which a
// display mode's description does not tell apart.
bool IsSupportedDepth(DWORD bitsPerPixel) { return bitsPerPixel == 32 || bitsPerPixel == 16; }

bool PrimaryDisplayOffersSupportedMode()
{
    DEVMODEW mode {};
    mode.dmSize = sizeof mode;
    if (EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) && IsSupportedDepth(mode.dmBitsPerPel))
        return true;
    for (DWORD index = 0; EnumDisplaySettingsW(nullptr, index, &mode); ++index) {
        if (IsSupportedDepth(mode.dmBitsPerPel))
            return true;
    }
    return false;
}

} // namespace

bool StartLayerScreenSystem()
{
    // A session without a desktop to draw on (a service, say) has no screen.
    HDC screen = GetDC(nullptr);
    if (!screen)
        return false;
    ReleaseDC(nullptr, screen);
    if (!PrimaryDisplayOffersSupportedMode())
        return false;
    // Where presentation cannot wait for the retrace, the pacing guard sleeps; at the default timer
    // resolution of 15.6 ms such a sleep would overshoot a whole refresh period.
    timeBeginPeriod(1);
    return true;
}

void StopLayerScreenSystem(bool wasReady)
{
    if (wasReady)
        timeEndPeriod(1);
}
