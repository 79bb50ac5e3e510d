// QuitSignals.h: the signals that ask the viewer to quit, and how their handler is installed; shared by the
// executable, which ends quietly on them until the module is loaded (start/ProgramStart.cpp), and the
// module, which turns them into close requests (OutsideRequests.cpp). The executable links the C library
// alone: nothing here needs more.
#pragma once
#include <signal.h>

inline constexpr int QuitSignals[] = { SIGTERM, SIGINT, SIGHUP };

// Each quit signal gets the handler, which runs with all of them blocked. A signal ignored by the parent
// (nohup) stays ignored. A blocked one is let through, or it would never arrive: the mask is inherited from
// whoever started the program, and unlike an ignored signal it says nothing of what they want.
inline void InstallQuitSignalHandler(void (*handler)(int))
{
    struct sigaction action { };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigset_t quits;
    sigemptyset(&quits);
    for (const int quit : QuitSignals) {
        sigaddset(&action.sa_mask, quit);
        sigaddset(&quits, quit);
    }
    for (const int quit : QuitSignals) {
        struct sigaction previous { };
        if (sigaction(quit, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction(quit, &action, nullptr);
    }
    sigprocmask(SIG_UNBLOCK, &quits, nullptr);
}
