// ProgramStart.cpp: the viewer's executable on Linux. SDL2 pulls some fifty libraries into a process
// (X11, Wayland, libdecor, PulseAudio, ALSA...), and the dynamic loader takes milliseconds to map them
// before anything of ours runs: a quit signal then would kill the process. So the executable links the C
// library alone; it makes the quit signals end the process quietly first, and only then loads the display
// module, which holds the program and the libraries beneath it, from beside the executable itself. Its
// path comes from /proc/self/exe, never from the environment, so that the build folder's program and the
// installed one each run their own module.
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include "display/linux/start/DisplayModule.h"

namespace {

constexpr int QuitSignals[] = { SIGTERM, SIGINT, SIGHUP };

[[noreturn]] void OnEarlyQuitSignal(int) { _exit(0); }

// Until the module's own handlers replace these, a quit signal ends the process at once with 0, as it
// does whenever the window's loop does not poll yet. A signal ignored by the parent (nohup) stays ignored.
// A blocked one would never arrive: the mask is inherited from whoever started the program, and unlike an
// ignored signal it says nothing of what they want.
void EndQuietlyOnQuitSignals()
{
    struct sigaction action { };
    action.sa_handler = OnEarlyQuitSignal;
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

// A timer armed by whoever started the program survives the exec; its SIGALRM would end the process before
// the module takes that signal over for its own timer.
void StopInheritedTimer()
{
    struct itimerval stopped { };
    setitimer(ITIMER_REAL, &stopped, nullptr);
}

// The module beside the executable, symbolic links resolved: the installed one lives with its module in
// the package's own library folder, and its name on the PATH is a link to it.
bool FindDisplayModule(char (&path)[PATH_MAX])
{
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof path))
        return false;
    path[length] = '\0';
    char* const slash = strrchr(path, '/');
    if (slash == nullptr
        || static_cast<size_t>(slash + 1 - path) + sizeof DisplayModuleFileName > sizeof path)
        return false;
    memcpy(slash + 1, DisplayModuleFileName, sizeof DisplayModuleFileName);
    return true;
}

} // namespace

int main()
{
    EndQuietlyOnQuitSignals();
    StopInheritedTimer();
    char path[PATH_MAX];
    if (!FindDisplayModule(path))
        return 0;
    // Every symbol bound now: a library that lacks one fails here, quietly, rather than in the middle of a
    // frame.
    void* const module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return 0; // as with no display: nothing to show, and nothing to say
    const auto entry = reinterpret_cast<DisplayModuleEntry>(dlsym(module, DisplayModuleEntryName));
    return entry != nullptr ? entry() : 0;
}
