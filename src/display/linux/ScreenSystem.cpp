// ScreenSystem.cpp: SDL's video subsystem, accepted only where it reaches a real display.
#include "display/Platform.h"

#include <SDL.h>
#include <array>
#include <bit>
#include <cstdlib>
#include <string>
#include <string_view>

#include "display/linux/EventQueue.h"
#include "display/linux/OutsideRequests.h"
#include "display/linux/ScreenSystemTesting.h"
#include "display/linux/WaylandSeat.h"
#include "display/linux/X11Visual.h"
#include "display/layer/LayerHooks.h"

namespace {

std::string driverForTesting; // empty: only drivers that reach a display are accepted

// Where no display is reachable SDL quietly falls back to drivers that show nothing,
// and the program would run forever unseen: those never count as a screen system.
constexpr std::array<const char*, 3> HiddenVideoDrivers { "offscreen", "dummy", "evdev" };

bool IsAcceptedDriver(const char* name)
{
    if (!name)
        return false;
    if (!driverForTesting.empty() && SDL_strcasecmp(name, driverForTesting.c_str()) == 0)
        return true;
    for (const char* hidden : HiddenVideoDrivers) {
        if (SDL_strcasecmp(name, hidden) == 0)
            return false;
    }
    return true;
}

// 32-bit pixels with 8 or 10 bits each of red, green and blue, or 16-bit pixels as 5-6-5 or 5-5-5.
// SDL's renderers convert the frame to any of these; indexed colour stays out.
bool IsSupportedModeFormat(Uint32 format)
{
    int bitsPerPixel = 0;
    Uint32 red = 0, green = 0, blue = 0, alpha = 0;
    if (SDL_ISPIXELFORMAT_FOURCC(format) || SDL_ISPIXELFORMAT_INDEXED(format)
        || !SDL_PixelFormatEnumToMasks(format, &bitsPerPixel, &red, &green, &blue, &alpha))
        return false;
    const int redBits = std::popcount(red), greenBits = std::popcount(green), blueBits = std::popcount(blue);
    switch (SDL_BYTESPERPIXEL(format)) {
    case 4:
        return (redBits == 8 && greenBits == 8 && blueBits == 8)
            || (redBits == 10 && greenBits == 10 && blueBits == 10);
    case 2:
        return redBits == 5 && blueBits == 5 && (greenBits == 6 || greenBits == 5);
    default:
        return false;
    }
}

bool PrimaryDisplayOffersSupportedMode()
{
    const int modeCount = SDL_GetNumDisplayModes(0);
    for (int index = 0; index < modeCount; ++index) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, index, &mode) == 0 && IsSupportedModeFormat(mode.format))
            return true;
    }
    SDL_DisplayMode desktop;
    return SDL_GetDesktopDisplayMode(0, &desktop) == 0 && IsSupportedModeFormat(desktop.format);
}

// Wayland's socket lives in XDG_RUNTIME_DIR unless WAYLAND_DISPLAY names it by full path, or WAYLAND_SOCKET
// hands over a connection made already. Without any of them the connection cannot succeed, and
// libwayland would say so on stderr.
bool WaylandMayBeReachable()
{
    const char* runtimeDir = SDL_getenv("XDG_RUNTIME_DIR");
    const char* waylandDisplay = SDL_getenv("WAYLAND_DISPLAY");
    const char* handedOver = SDL_getenv("WAYLAND_SOCKET");
    return (runtimeDir && *runtimeDir) || (waylandDisplay && waylandDisplay[0] == '/')
        || (handedOver && *handedOver);
}

bool IsWayland(std::string_view name) { return name.size() == 7 && SDL_strncasecmp(name.data(), "wayland", 7) == 0; }

// The drivers SDL may try, in its own order: those that can reach a display. Keeps SDL from falling
// back to a hidden one at all, and from trying Wayland where it cannot connect or finds no seat.
std::string CandidateVideoDrivers()
{
    std::string list;
    for (int index = 0; index < SDL_GetNumVideoDrivers(); ++index) {
        const char* name = SDL_GetVideoDriver(index);
        if (!IsAcceptedDriver(name)
            || (IsWayland(name) && !(WaylandMayBeReachable() && WaylandCompositorHasSeat())))
            continue;
        if (!list.empty())
            list += ',';
        list += name;
    }
    return list;
}

// A user's list of drivers, less Wayland where its compositor has no seat; x11 when nothing is left.
std::string UsersVideoDriversWithoutSeatlessWayland(const std::string& users)
{
    std::string kept;
    bool wayland = false;
    for (std::size_t start = 0; start <= users.size();) {
        std::size_t end = users.find(',', start);
        if (end == std::string::npos)
            end = users.size();
        const std::string_view name = std::string_view(users).substr(start, end - start);
        if (IsWayland(name)) {
            wayland = true;
        } else if (!name.empty()) {
            if (!kept.empty())
                kept += ',';
            kept += name;
        }
        start = end + 1;
    }
    if (!wayland || WaylandCompositorHasSeat())
        return users;
    return kept.empty() ? "x11" : kept;
}

// The window's class on X11 and its app_id on Wayland name the menu entry, whatever the executable is
// called. Only the environment reaches SDL 2.26 in time for both; a user's choice stays.
void NameWindowsAfterMenuEntry()
{
    // SDL's Wayland driver falls back to the X11 class, which a user may have chosen for both.
    if (std::getenv("SDL_VIDEO_X11_WMCLASS") != nullptr)
        return;
    setenv("SDL_VIDEO_X11_WMCLASS", "langton", 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", "langton", 0);
}

} // namespace

void SelectScreenSystemDriverForTesting(const char* driverName)
{
    driverForTesting = driverName ? driverName : "";
}

bool StartLayerScreenSystem()
{
    if (!driverForTesting.empty())
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driverForTesting.c_str(), SDL_HINT_OVERRIDE);
    else if (const char* users = SDL_GetHint(SDL_HINT_VIDEODRIVER); !users || !*users) { // SDL's own choice
        const std::string candidates = CandidateVideoDrivers();
        if (candidates.empty())
            return false;
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, candidates.c_str(), SDL_HINT_OVERRIDE); // even over an empty one
    } else { // a user's SDL_VIDEODRIVER still decides
        const std::string drivers = UsersVideoDriversWithoutSeatlessWayland(users);
        if (drivers != users) // only an override outranks the environment
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
    }
    NameWindowsAfterMenuEntry();
    // A viewer left running should not keep the screen saver away, as SDL does by default.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Where the software renderer is used, its frames go straight to the window (shared memory on X11)
    // rather than through yet another GL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The program's own handlers turn quit signals into close requests; SDL's would swallow one that
    // comes while the connection to a display hangs.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    GuardXlibBeforeVideoStarts();
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    CloseUnclaimedWaylandConnection();
    if (!started)
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool x11 = driver && SDL_strcasecmp(driver, "x11") == 0;
    if (!IsAcceptedDriver(driver)
        || !(PrimaryDisplayOffersSupportedMode() || (x11 && ChooseEightBitVisualForWindows()))) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    KeepOnlyEventsThatMatter();
    return true;
}

// Also after a failed start: SDL may have started more than its video, and the close grace runs on.
void StopLayerScreenSystem(bool)
{
    StopFilteringEvents();
    SDL_Quit();
    EndCloseGrace();
}
