// Platform.cpp: the process's start-up on Win32.
#include "display/Platform.h"

#include <windows.h>

void StartPlatform()
{
    // The program shows no messages: no dialog for a drive without its disk, none for a fault.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // Pixels are pixels: on a scaled desktop the system would otherwise stretch the 640 by 480
    // picture and blur it.
    SetProcessDPIAware();
}
