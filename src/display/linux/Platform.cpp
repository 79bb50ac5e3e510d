// The Linux layer: display/Platform.h over SDL2, on X11 and on Wayland.
//   Implements: SDL's video accepted only where it reaches a real display (ScreenSystem.cpp); the window and
//   its poll, one SDL event at a time (DisplayWindow.cpp); a presenter chosen when the surface opens, a GPU
//   renderer, the window's own framebuffer, our own wl_shm buffers on Wayland or SDL's software renderer,
//   each sending only what changed (ScreenSurface.cpp and the *Presenter.cpp); quit signals, X errors and a
//   lost display turned into close requests (OutsideRequests.cpp).
//   Does not: link SDL into the executable (start/ loads the program as a module after the quit signals are
//   taken care of), or show any message of the libraries beneath it.
//   Depends on: SDL2, Xlib and libwayland-client; the file source is POSIX's (posix/FileSource.cpp).
//
// Platform.cpp: the process's start-up on Linux, before the driver reads anything or opens the display.
#include "display/Platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "display/linux/OutsideRequests.h"
#include "display/linux/StandardDescriptors.h"

#if defined(LANGTON_SANITIZED)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// The program shows no messages, but the libraries beneath it do: Xlib prints a display's refusal
// ("Authorization required …"), GL drivers their loading troubles. Standard output and error go to
// /dev/null; a build with the sanitizers keeps their reports on the original standard error.
void SilenceLibraries()
{
#if defined(LANGTON_SANITIZED)
    const int reports = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (reports >= 0)
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(reports)));
#endif
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0)
        return;
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    close(null);
}

} // namespace

void StartPlatform()
{
    OccupyStandardDescriptors();
    SilenceLibraries();
    InstallQuitSignalHandlers();
}
