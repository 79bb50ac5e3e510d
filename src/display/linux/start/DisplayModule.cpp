// DisplayModule.cpp: the display module's one entry.
#include "display/linux/start/DisplayModule.h"

#include "automaton/ProgramDriver.h"
#include "display/Platform.h"

extern "C" __attribute__((visibility("default"))) int LangtonRunViewer()
{
    StartPlatform();
    return RunProgram();
}
