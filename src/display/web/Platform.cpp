// Platform.cpp: the process's start-up in the browser, which has nothing to prepare: there are no
// descriptors or signals, and the page fetched the rule file before the program started.
#include "display/Platform.h"

void StartPlatform() { }
