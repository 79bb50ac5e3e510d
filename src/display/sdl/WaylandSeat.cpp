// WaylandSeat.cpp: one registry round trip on a connection that is closed again at once.
#include "display/sdl/WaylandSeat.h"

#include <wayland-client.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void NoteGlobal(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0)
        *static_cast<bool*>(data) = true;
}

void IgnoreGlobalRemoved(void*, wl_registry*, std::uint32_t) { }

const wl_registry_listener SeatListener { NoteGlobal, IgnoreGlobalRemoved };

} // namespace

bool WaylandCompositorHasSeat()
{
    // A connection handed over by descriptor can be opened only once, and it is SDL's to open.
    if (std::getenv("WAYLAND_SOCKET") != nullptr)
        return true;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr)
        return false;
    bool seat = false;
    wl_registry* registry = wl_display_get_registry(display);
    if (registry != nullptr) {
        wl_registry_add_listener(registry, &SeatListener, &seat);
        if (wl_display_roundtrip(display) < 0)
            seat = false;
        wl_registry_destroy(registry);
    }
    wl_display_disconnect(display);
    return seat;
}
