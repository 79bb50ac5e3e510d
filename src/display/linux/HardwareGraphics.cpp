// HardwareGraphics.cpp: a look for a GPU that does not load a graphics driver.
#include "display/linux/HardwareGraphics.h"

#include <SDL.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

namespace {

// Hardware GL on Linux reaches its GPU through a DRM device node, or through NVIDIA's own.
bool GpuDeviceNodeExists()
{
    if (access("/dev/nvidiactl", F_OK) == 0)
        return true;
    DIR* folder = opendir("/dev/dri");
    if (folder == nullptr)
        return false;
    bool found = false;
    while (const dirent* entry = readdir(folder)) {
        if (std::strncmp(entry->d_name, "card", 4) == 0 || std::strncmp(entry->d_name, "renderD", 7) == 0) {
            found = true;
            break;
        }
    }
    closedir(folder);
    return found;
}

bool AddressSpaceIsLimited()
{
    rlimit limit {};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

} // namespace

bool AcceleratedRendererMayHelp()
{
    // X11 windows have a framebuffer of their own, and on Wayland the surface makes one; elsewhere SDL's
    // software renderer itself needs GL underneath.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || (SDL_strcasecmp(driver, "x11") != 0 && SDL_strcasecmp(driver, "wayland") != 0))
        return true;
    return GpuDeviceNodeExists() && !AddressSpaceIsLimited();
}
