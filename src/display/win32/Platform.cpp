// The Win32 layer: display/Platform.h over the Windows API, for 64- and 32-bit Windows.
//   Implements: GDI on the session's desktop as the screen system (ScreenSystem.cpp); the window and its
//   poll, one message at a time, with the close box, Alt+F4 and the window menu's Close as close requests
//   (DisplayWindow.cpp); a DIB section copied into the window at most once per refresh, paced by DWM
//   (ScreenSurface.cpp); the rule file through the Win32 file API (files/win32/FileSource.cpp).
//   Does not: send only what changed (the whole 640 by 480 frame is converted and travels every time), or
//   use Direct3D.
//   Depends on: user32, gdi32, dwmapi and winmm, all of Windows itself.
//
// Platform.cpp: the process's start-up on Win32.
#include "display/Platform.h"

#include <windows.h>

void StartPlatform()
{
    // The program shows no messages: no dialog for a drive without its disk, none for a fault.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // Pixels are pixels: on a scaled desktop the system would otherwise stretch the 640 by 480
    // picture and blur it. The program's manifest asks for per-monitor awareness, which this call then
    // leaves alone; a build without the manifest (the tests') is at least aware of the system's scale.
    SetProcessDPIAware();
}
