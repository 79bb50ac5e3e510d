// OutsideRequests.cpp: quit signals and the X server's errors, turned into close requests.
#include "display/sdl/OutsideRequests.h"

#include <X11/Xlib.h>
#include <csignal>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t signalledClose = 0;
volatile std::sig_atomic_t signalsQueue = 0;
volatile std::sig_atomic_t windowLost = 0;
unsigned long watchedWindow = 0;

constexpr int QuitSignals[] = { SIGTERM, SIGINT, SIGHUP };

void OnQuitSignal(int)
{
    // Before the loop polls (a start-up that hangs in a display's connection, say) nobody would take
    // the request; a second signal means the first was not enough.
    if (!signalsQueue || signalledClose)
        _exit(0);
    signalledClose = 1;
}

// Every protocol error is kept quiet: the default handler prints and ends the process with status 1.
// Errors arrive after the request that caused them; once another client has destroyed the window, every
// request that names it (the renderer presents to the window itself) fails as a bad window or drawable,
// or as an extension's error about that drawable.
int OnXError(Display*, XErrorEvent* error)
{
    const bool aboutTheWindow = watchedWindow != 0 && error->resourceid == watchedWindow;
    if (aboutTheWindow
        && (error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code >= 128))
        windowLost = 1;
    return 0;
}

// Xlib ends the process itself, with a message and status 1, if this returns.
[[noreturn]] int OnXConnectionLost(Display*) { _exit(0); }

} // namespace

void InstallQuitSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    for (const int quit : QuitSignals)
        sigaddset(&action.sa_mask, quit);
    for (const int quit : QuitSignals) {
        struct sigaction previous {};
        if (sigaction(quit, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction(quit, &action, nullptr);
    }
    // A lost connection must come back as an error from the write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
}

void SetSignalsQueueCloseRequests(bool queue) { signalsQueue = queue ? 1 : 0; }

void GuardXlibBeforeVideoStarts()
{
    // SDL keeps the handler it finds and hands errors on to it, also while it closes the display.
    XSetErrorHandler(OnXError);
}

void GuardXlibAfterVideoStarted(bool x11)
{
    if (x11)
        XSetIOErrorHandler(OnXConnectionLost);
}

void WatchXWindow(unsigned long window)
{
    watchedWindow = window;
    windowLost = 0;
}

bool TakeOutsideCloseRequest()
{
    if (signalledClose) {
        signalledClose = 0;
        return true;
    }
    if (windowLost && watchedWindow != 0) {
        watchedWindow = 0; // reported once; the window does not come back
        return true;
    }
    return false;
}
