// WaylandSeat.cpp: the compositor's seat looked for before SDL starts, and the few libwayland entry points
// through which SDL 2.26 reaches the compositor, taken over where SDL cannot cope alone.
//
// SDL calls wl_display_connect, wl_display_dispatch and wl_display_roundtrip from libwayland-client, to
// which it is linked; the program's own definitions below come first in the lookup (they are exported,
// and loaded before libwayland-client) and hand each call on to libwayland's.
#include "display/linux/WaylandSeat.h"
#include "files/posix/StandardDescriptors.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using ConnectFunction = wl_display* (*)(const char*);
using WaitFunction = int (*)(wl_display*);

template <typename Function> Function Libwayland(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

wl_display* ConnectAsLibwayland(const char* name)
{
    static const auto connect = Libwayland<ConnectFunction>("wl_display_connect");
    return connect ? connect(name) : nullptr;
}

// A compositor answers a registry request at once; one that has not within this long is taken for
// none, as is a descriptor whose other end says nothing.
constexpr std::chrono::milliseconds AnswerTimeout { 5000 };

// The descriptor of WAYLAND_SOCKET serves one connection only: once its seat is found, the connection
// is kept for SDL, whose wl_display_connect takes it.
wl_display* handedOver = nullptr;

void NoteGlobal(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0)
        *static_cast<bool*>(data) = true;
}

void IgnoreGlobalRemoved(void*, wl_registry*, std::uint32_t) { }

const wl_registry_listener SeatListener { NoteGlobal, IgnoreGlobalRemoved };

void NoteDone(void* data, wl_callback* callback, std::uint32_t)
{
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}

const wl_callback_listener DoneListener { NoteDone };

// wl_display_roundtrip, but giving up after the timeout: the other end may be anything, or stopped.
bool RoundTripWithin(wl_display* display, std::chrono::milliseconds timeout)
{
    bool answered = false;
    wl_callback* done = wl_display_sync(display);
    if (done == nullptr)
        return false;
    wl_callback_add_listener(done, &DoneListener, &answered);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool failed = false;
    while (!answered && !failed) {
        if (wl_display_prepare_read(display) != 0) { // events are queued already
            failed = wl_display_dispatch_pending(display) < 0;
            continue;
        }
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd socket { wl_display_get_fd(display), POLLIN, 0 };
        int ready = 0;
        do
            ready = left.count() > 0 ? poll(&socket, 1, static_cast<int>(left.count())) : 0;
        while (ready < 0 && errno == EINTR);
        if (ready <= 0) { // timed out, or poll failed
            wl_display_cancel_read(display);
            break;
        }
        // Events that came before a hang-up are still read; the hang-up itself fails the read.
        failed = wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0;
    }
    if (!answered)
        wl_callback_destroy(done);
    return answered;
}

bool OffersSeat(wl_display* display)
{
    bool seat = false;
    wl_registry* registry = wl_display_get_registry(display);
    if (registry == nullptr)
        return false;
    wl_registry_add_listener(registry, &SeatListener, &seat);
    if (!RoundTripWithin(display, AnswerTimeout))
        seat = false;
    // The compositor keeps its end of the registry (it has no destructor); later events for it are dropped.
    wl_registry_destroy(registry);
    return seat;
}

// Closes a handed-over connection that is of no use; a standard descriptor is left on /dev/null rather
// than free for the next file opened.
void CloseHandedOver(wl_display* display)
{
    const int descriptor = wl_display_get_fd(display);
    wl_display_disconnect(display);
    if (descriptor >= 0 && descriptor <= STDERR_FILENO)
        PutNullOnStandardDescriptor(descriptor);
}

// A connection that failed stays failed: every later call fails at once as well.
int EndIfConnectionFailed(wl_display* display, int result)
{
    if (result < 0 && wl_display_get_error(display) != 0)
        _exit(0);
    return result;
}

} // namespace

bool WaylandCompositorHasSeat()
{
    if (handedOver != nullptr) // found with a seat before, and not taken yet
        return true;
    // libwayland connects as SDL's driver would: to WAYLAND_SOCKET's descriptor where one is set, which
    // it then unsets (a later connection goes by name), else by name.
    const bool handing = std::getenv("WAYLAND_SOCKET") != nullptr;
    wl_display* display = ConnectAsLibwayland(nullptr);
    if (display == nullptr)
        return false;
    const bool seat = OffersSeat(display);
    if (handing && seat)
        handedOver = display;
    else if (handing)
        CloseHandedOver(display);
    else
        wl_display_disconnect(display);
    return seat;
}

void CloseUnclaimedWaylandConnection()
{
    if (handedOver != nullptr) {
        CloseHandedOver(handedOver);
        handedOver = nullptr;
    }
}

extern "C" {

// SDL's Wayland driver connects here: to the handed-over connection where one was kept for it.
wl_display* wl_display_connect(const char* name)
{
    if (wl_display* kept = handedOver) {
        handedOver = nullptr;
        return kept;
    }
    return ConnectAsLibwayland(name);
}

// SDL 2.26 ignores a failed dispatch or round trip: it waits for a window's first configure event in a loop
// that then spins for ever, and goes on from a failed start-up round trip without the compositor's globals.
// A lost connection ends the program quietly instead, as a lost X connection does.
int wl_display_dispatch(wl_display* display)
{
    static const auto dispatch = Libwayland<WaitFunction>("wl_display_dispatch");
    return EndIfConnectionFailed(display, dispatch ? dispatch(display) : -1);
}

int wl_display_roundtrip(wl_display* display)
{
    static const auto roundTrip = Libwayland<WaitFunction>("wl_display_roundtrip");
    return EndIfConnectionFailed(display, roundTrip ? roundTrip(display) : -1);
}

} // extern "C"
