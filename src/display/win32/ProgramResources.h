// ProgramResources.h: the resource numbers that a program's resource script (data/windows/program.rc.in)
// and its code share. Read by the resource compiler too: preprocessor lines only.
#pragma once

// The program's icon, the first one in the file: Explorer and the taskbar show it, and the window
// class takes it for the title bar.
#define LANGTON_PROGRAM_ICON 1
