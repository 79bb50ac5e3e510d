// Main.cpp: the program's entry point where the executable holds the whole program (Windows, the browser).
// It takes no arguments and always exits with 0.
#include "automaton/ProgramDriver.h"

int main() { return LangtonRunViewer(); }
