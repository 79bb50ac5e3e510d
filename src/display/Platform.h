// Platform.h: the platform's own start-up, before anything else of the program runs.
#pragma once

// Makes the process ready for the window and the screen: on Linux, standard descriptors left closed are
// opened on /dev/null, standard output and error are sent there (the program prints nothing, and the
// libraries beneath it must not either), and the quit signals (SIGTERM, SIGINT, SIGHUP) become close requests once the
// window's loop polls, and end the process at once, with exit code 0, before that. Nothing visible
// happens and nothing can fail.
void StartPlatform();
