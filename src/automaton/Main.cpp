// Main.cpp: the program's entry point. It takes no arguments and always exits with 0.
#include "automaton/ProgramDriver.h"
#include "display/Platform.h"

int main()
{
    StartPlatform();
    return RunProgram();
}
