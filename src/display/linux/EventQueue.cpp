// EventQueue.cpp: the kinds of event SDL may queue, and a filter that keeps floods out.
#include "display/linux/EventQueue.h"

#include <SDL.h>

namespace {

// The blocks of SDL event types that nothing here handles: keyboard and text input, pointer motion,
// buttons and wheel, joysticks and controllers, touch and gestures, the clipboard, drops, audio devices
// and sensors (0x300 to 0x1FFF), and the system's own messages, locale and display changes.
constexpr Uint32 FirstInputEvent = SDL_KEYDOWN;
constexpr Uint32 LastInputEvent = SDL_RENDER_TARGETS_RESET - 1;
constexpr Uint32 OtherUnusedEvents[] = { SDL_LOCALECHANGED, SDL_DISPLAYEVENT, SDL_SYSWMEVENT };

bool IsClickInAWindow(const SDL_Event& event) { return event.type == SDL_MOUSEBUTTONDOWN; }

// Runs as SDL adds an event to its queue, on the thread that pumps, that is inside the poll.
int SDLCALL FilterEvent(void*, SDL_Event* event)
{
    if (IsClickInAWindow(*event)) // one click waiting is enough for a window that only reports it
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONDOWN) == 0;
    if (event->type == SDL_WINDOWEVENT) // the pointer crossing the window's edge raises nothing
        return event->window.event != SDL_WINDOWEVENT_ENTER && event->window.event != SDL_WINDOWEVENT_LEAVE;
    return 1;
}

} // namespace

void KeepOnlyEventsThatMatter()
{
    for (Uint32 type = FirstInputEvent; type <= LastInputEvent; ++type) {
        if (type != SDL_MOUSEBUTTONDOWN)
            SDL_EventState(type, SDL_IGNORE);
    }
    for (const Uint32 type : OtherUnusedEvents)
        SDL_EventState(type, SDL_IGNORE);
    SDL_SetEventFilter(FilterEvent, nullptr);
}

void StopFilteringEvents() { SDL_SetEventFilter(nullptr, nullptr); }
