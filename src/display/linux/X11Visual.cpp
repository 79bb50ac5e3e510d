// X11Visual.cpp: the 8-bit TrueColor visual, looked up on a short connection of our own (SDL does not
// hand out its display connection before a window exists).
#include "display/linux/X11Visual.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace {

bool HasEightBitChannels(const XVisualInfo& visual)
{
    return visual.red_mask == 0xFF0000 && visual.green_mask == 0x00FF00 && visual.blue_mask == 0x0000FF;
}

} // namespace

bool ChooseEightBitVisualForWindows()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    VisualID chosen = 0;
    for (const int depth : { 24, 32 }) {
        XVisualInfo visual {};
        if (XMatchVisualInfo(display, DefaultScreen(display), depth, TrueColor, &visual) != 0
            && HasEightBitChannels(visual)) {
            chosen = visual.visualid;
            break;
        }
    }
    XCloseDisplay(display);
    if (chosen == 0)
        return false;
    SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, std::to_string(chosen).c_str());
    return true;
}
