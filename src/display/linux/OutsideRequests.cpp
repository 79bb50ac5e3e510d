// OutsideRequests.cpp: quit signals and the X server's errors, turned into close requests.
#include "display/linux/OutsideRequests.h"

#include <X11/Xlib.h>
#include <sys/time.h>

#include <csignal>
#include <unistd.h>

#include "display/linux/QuitSignals.h"

namespace {

volatile std::sig_atomic_t signalledClose = 0;
volatile std::sig_atomic_t signalsQueue = 0;
volatile std::sig_atomic_t windowLost = 0;
unsigned long watchedWindow = 0;

// A display that stops answering (a hung server, a dropped ssh -X link) holds the loop inside a call
// that never returns, and the queued request is never taken. Whoever sent one signal (timeout, kill, a
// logout) sends no second: past the grace the process ends as a second signal would end it.
constexpr long UntakenGraceMicroseconds = 500'000; // from the signal to the poll that takes it
// From the signal to the display's release, where the request was taken but the release hangs; the rest
// of the second that one signal may take is the process's own ending.
constexpr long ReleaseDeadlineMicroseconds = 900'000;

// On Linux setitimer is one system call, as safe in a signal handler as alarm.
void ArmCloseGrace(long microseconds)
{
    itimerval grace {};
    grace.it_value.tv_sec = static_cast<time_t>(microseconds / 1'000'000);
    grace.it_value.tv_usec = static_cast<suseconds_t>(microseconds % 1'000'000);
    setitimer(ITIMER_REAL, &grace, nullptr);
}

[[noreturn]] void OnCloseGraceOver(int) { _exit(0); }

void OnQuitSignal(int)
{
    // Before the loop polls (a start-up that hangs in a display's connection, say) nobody would take
    // the request; a second signal means the first was not enough.
    if (!signalsQueue || signalledClose)
        _exit(0);
    signalledClose = 1;
    ArmCloseGrace(UntakenGraceMicroseconds);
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
    InstallQuitSignalHandler(OnQuitSignal);
    // The grace's timer is the program's own; nothing else in the process uses SIGALRM. What the program
    // was started with does not count: a timer armed before the exec (alarm() survives it) is stopped, an
    // alarm already pending is dropped (ignoring a signal discards it), and a SIGALRM blocked in the mask it
    // inherited is let through, or one signal could not end a hung display.
    itimerval stopped {};
    setitimer(ITIMER_REAL, &stopped, nullptr);
    std::signal(SIGALRM, SIG_IGN);
    struct sigaction graceOver {};
    graceOver.sa_handler = OnCloseGraceOver;
    sigemptyset(&graceOver.sa_mask);
    sigaction(SIGALRM, &graceOver, nullptr);
    sigset_t alarms;
    sigemptyset(&alarms);
    sigaddset(&alarms, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarms, nullptr);
    // A lost connection must come back as an error from the write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
}

void SetSignalsQueueCloseRequests(bool queue) { signalsQueue = queue ? 1 : 0; }

void GuardXlibBeforeVideoStarts()
{
    // SDL keeps the handler it finds and hands errors on to it, also while it closes the display.
    XSetErrorHandler(OnXError);
    // SDL's X11 driver, linked to the same libX11, sets no handler of its own for a lost connection, and
    // its start-up already talks to the server: one that dies then would meet Xlib's default handler.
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
        // Taken: one more frame and the release of the display are left, and they may hang as well. The
        // untaken grace's timer still runs, and says how long ago the signal came.
        itimerval untaken {};
        getitimer(ITIMER_REAL, &untaken);
        const long left = static_cast<long>(untaken.it_value.tv_sec) * 1'000'000 + untaken.it_value.tv_usec;
        ArmCloseGrace(left + (ReleaseDeadlineMicroseconds - UntakenGraceMicroseconds));
        return true;
    }
    if (windowLost && watchedWindow != 0) {
        watchedWindow = 0; // reported once; the window does not come back
        return true;
    }
    return false;
}

void EndCloseGrace() { ArmCloseGrace(0); }
