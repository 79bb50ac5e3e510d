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
