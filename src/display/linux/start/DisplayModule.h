// DisplayModule.h: the display module, which the viewer's executable loads at run time from beside itself:
// the driver, the platform layer over SDL2 and the core, entered by the driver's own entry
// (LangtonRunViewer, automaton/ProgramDriver.h).
#pragma once

inline constexpr char DisplayModuleFileName[] = "langton-display.so";
inline constexpr char DisplayModuleEntryName[] = "LangtonRunViewer";

// The platform's start-up, then the whole program; returns the process's exit code, always 0.
using DisplayModuleEntry = int (*)();
