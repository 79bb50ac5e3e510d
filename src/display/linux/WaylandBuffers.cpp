// WaylandBuffers.cpp: wl_shm buffers on SDL's wl_surface. Their events (buffer releases, frame callbacks) come
// on an event queue of our own, so that SDL's event pump never runs our listeners and we never run SDL's.
#include "display/linux/WaylandBuffers.h"
#include "display/ScreenSurface.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

// The state behind one window's buffers. A frame passes through NoteWaylandChanges,
// WaitForWaylandBuffer and CommitWaylandBuffer, in that order. The listeners hold raw pointers to
// this object and to its slots, so it must stay at one address from opening to closing.
struct WaylandBuffers {
    SDL_Window* Window = nullptr;
    wl_display* Display = nullptr;
    wl_surface* Surface = nullptr; // SDL's
    wl_event_queue* Queue = nullptr;
    wl_surface* QueuedSurface = nullptr; // a wrapper of SDL's surface whose frame callbacks come on Queue
    wl_registry* Registry = nullptr;
    wl_shm* Shm = nullptr;
    wl_callback* Frame = nullptr; // asked for with the last commit, until the compositor answers

    struct Slot {
        wl_buffer* Handle = nullptr;
        bool Held = false; // by the compositor, from its commit to its release
        WaylandBuffer Drawing;
    };
    // Two, so that one can be drawn while the compositor still holds the other. Both lie in the
    // one mapping at Memory.
    std::array<Slot, 2> Slots;
    // The slot committed last; null before the first commit and again once the memory is made
    // anew.
    Slot* Shown = nullptr;
    int Width = 0;
    int Height = 0;
    int MemoryFile = -1;
    void* Memory = nullptr;
    std::size_t MemorySize = 0;
};

namespace {

// Runs during the round trip in OpenWaylandBuffers. What is bound through the registry inherits
// its queue, so wl_shm stays off SDL's as well.
void NoteGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    auto& buffers = *static_cast<WaylandBuffers*>(data);
    if (buffers.Shm == nullptr && std::strcmp(interface, wl_shm_interface.name) == 0)
        buffers.Shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}

// Nothing to do, but the entry must be there: libwayland aborts on an event whose listener
// function is null.
void IgnoreGlobalRemoved(void*, wl_registry*, std::uint32_t) { }

const wl_registry_listener RegistryListener { NoteGlobal, IgnoreGlobalRemoved };

void BufferReleased(void* data, wl_buffer*) { static_cast<WaylandBuffers::Slot*>(data)->Held = false; }

const wl_buffer_listener BufferListener { BufferReleased };

// A frame callback fires once and is then spent, so it is destroyed here. Clearing Frame is what
// lets WaitForWaylandBuffer hand out a slot again.
void FrameAskedFor(void* data, wl_callback* callback, std::uint32_t)
{
    auto& buffers = *static_cast<WaylandBuffers*>(data);
    wl_callback_destroy(callback);
    if (buffers.Frame == callback)
        buffers.Frame = nullptr;
}

const wl_callback_listener FrameListener { FrameAskedFor };

// Copes with memory only half made, and with none, so it serves failures as well as size changes.
// The SDL surfaces merely point into the mapping, so they go before it is unmapped. A pending
// frame callback is left alone, since it belongs to the surface and not to a buffer.
void DestroyBufferMemory(WaylandBuffers& buffers)
{
    for (WaylandBuffers::Slot& slot : buffers.Slots) {
        if (slot.Handle)
            wl_buffer_destroy(slot.Handle);
        if (slot.Drawing.Pixels)
            SDL_FreeSurface(slot.Drawing.Pixels);
        // This clears Held too: a destroyed buffer's release is never delivered, and the flag
        // would otherwise stay set.
        slot = WaylandBuffers::Slot {};
    }
    buffers.Shown = nullptr;
    if (buffers.Memory)
        munmap(buffers.Memory, buffers.MemorySize);
    if (buffers.MemoryFile >= 0)
        close(buffers.MemoryFile);
    buffers.Memory = nullptr;
    buffers.MemoryFile = -1;
    buffers.MemorySize = 0;
    buffers.Width = buffers.Height = 0;
}

// Lays both slots end to end in one shared file. At 800 by 600 the stride is 3200 bytes and each
// slot 1920000, so the file has 3840000 bytes and the second slot starts at 1920000. On failure
// the parts made so far remain, for the caller to clear with DestroyBufferMemory.
bool MakeBufferMemory(WaylandBuffers& buffers, int width, int height)
{
    DestroyBufferMemory(buffers);
    const int stride = width * 4;
    const std::size_t each = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    const std::size_t size = each * buffers.Slots.size();
    buffers.MemoryFile = memfd_create("langton-frame", MFD_CLOEXEC);
    // A new memory file is empty; it needs its full length before the mapping is touched, as
    // access past the end raises SIGBUS.
    if (buffers.MemoryFile < 0 || ftruncate(buffers.MemoryFile, static_cast<off_t>(size)) != 0)
        return false;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, buffers.MemoryFile, 0);
    if (memory == MAP_FAILED)
        return false;
    buffers.Memory = memory;
    buffers.MemorySize = size;
    wl_shm_pool* pool = wl_shm_create_pool(buffers.Shm, buffers.MemoryFile, static_cast<std::int32_t>(size));
    if (pool == nullptr)
        return false;
    bool made = true;
    for (std::size_t index = 0; index < buffers.Slots.size(); ++index) {
        WaylandBuffers::Slot& slot = buffers.Slots[index];
        slot.Handle = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(index * each), width, height, stride,
                                                WL_SHM_FORMAT_XRGB8888);
        slot.Drawing.Pixels = SDL_CreateRGBSurfaceWithFormatFrom(static_cast<std::uint8_t*>(memory) + index * each,
                                                                 width, height, 32, stride, SDL_PIXELFORMAT_XRGB8888);
        if (slot.Handle == nullptr || slot.Drawing.Pixels == nullptr) {
            made = false;
            break;
        }
        wl_buffer_add_listener(slot.Handle, &BufferListener, &slot);
    }
    // The buffers keep the memory; the pool is needed only to make them.
    wl_shm_pool_destroy(pool);
    buffers.Width = width;
    buffers.Height = height;
    return made;
}

// Reads and runs the events of our queue that arrive within the timeout (none waited for when 0).
// False once the connection is lost.
bool DispatchQueue(WaylandBuffers& buffers, std::uint64_t timeoutNanoseconds)
{
    wl_display* const display = buffers.Display;
    // Preparing to read fails while our queue still has events, so those are run first. Once it
    // succeeds, each path must either read or cancel, or other readers of the connection would
    // wait for this one.
    while (wl_display_prepare_read_queue(display, buffers.Queue) != 0) {
        if (wl_display_dispatch_queue_pending(display, buffers.Queue) < 0)
            return false;
    }
    // What cannot be sent now waits in the library for the next flush; only a broken connection counts.
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display);
        return false;
    }
    pollfd socket { wl_display_get_fd(display), POLLIN, 0 };
    // Split into whole seconds and the rest: 1500000000 becomes 1 s and 500000000 ns.
    const timespec timeout { static_cast<time_t>(timeoutNanoseconds / 1000000000u),
                             static_cast<long>(timeoutNanoseconds % 1000000000u) };
    // A wait cut short by a signal gives -1 and is treated like a timeout, not as a lost
    // connection; WaitForWaylandBuffer goes round again while time is left.
    const int ready = ppoll(&socket, 1, &timeout, nullptr);
    if (ready > 0 && (socket.revents & POLLIN) != 0) {
        // This reads for the whole connection: events for SDL's objects are put on SDL's queue and
        // wait there for its own pump.
        if (wl_display_read_events(display) < 0)
            return false;
    } else {
        wl_display_cancel_read(display);
        if (ready > 0) // hung up or failed
            return false;
    }
    return wl_display_dispatch_queue_pending(display, buffers.Queue) >= 0;
}

// Prefers a slot that is not the shown one, so that the last picture stays readable through
// ShownWaylandBuffer. Null while the compositor holds both.
WaylandBuffers::Slot* FreeSlot(WaylandBuffers& buffers)
{
    for (WaylandBuffers::Slot& slot : buffers.Slots) {
        if (!slot.Held && &slot != buffers.Shown)
            return &slot;
    }
    // The compositor may have let the shown buffer go already (it copies shared memory on commit).
    for (WaylandBuffers::Slot& slot : buffers.Slots) {
        if (!slot.Held)
            return &slot;
    }
    return nullptr;
}

} // namespace

// Null when the window is not on Wayland or the compositor offers no wl_shm. The result is the
// caller's, to be given back to CloseWaylandBuffers.
WaylandBuffers* OpenWaylandBuffers(SDL_Window* window)
{
    SDL_SysWMinfo native;
    // SDL refuses the query unless the version is filled in beforehand.
    SDL_VERSION(&native.version);
    if (SDL_GetWindowWMInfo(window, &native) != SDL_TRUE || native.subsystem != SDL_SYSWM_WAYLAND
        || native.info.wl.display == nullptr || native.info.wl.surface == nullptr)
        return nullptr;
    auto* buffers = new WaylandBuffers {};
    buffers->Window = window;
    buffers->Display = native.info.wl.display;
    buffers->Surface = native.info.wl.surface;
    buffers->Queue = wl_display_create_queue(buffers->Display);
    // Requests made through a wrapper create objects on the wrapper's queue. Setting the queue on
    // the display or surface itself would move SDL's own events, and moving a new object
    // afterwards could miss its first ones.
    auto* display = static_cast<wl_display*>(wl_proxy_create_wrapper(buffers->Display));
    buffers->QueuedSurface = static_cast<wl_surface*>(wl_proxy_create_wrapper(buffers->Surface));
    if (buffers->Queue == nullptr || display == nullptr || buffers->QueuedSurface == nullptr) {
        if (display)
            wl_proxy_wrapper_destroy(display);
        CloseWaylandBuffers(buffers);
        return nullptr;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(display), buffers->Queue);
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(buffers->QueuedSurface), buffers->Queue);
    buffers->Registry = wl_display_get_registry(display);
    wl_proxy_wrapper_destroy(display);
    if (buffers->Registry == nullptr) {
        CloseWaylandBuffers(buffers);
        return nullptr;
    }
    wl_registry_add_listener(buffers->Registry, &RegistryListener, buffers);
    // One round trip is enough: the compositor announces its globals before it answers, so
    // NoteGlobal has seen them all by then.
    if (wl_display_roundtrip_queue(buffers->Display, buffers->Queue) < 0 || buffers->Shm == nullptr) {
        CloseWaylandBuffers(buffers);
        return nullptr;
    }
    return buffers;
}

// Also clears up after an opening that failed part way, hence the test of each member. The queue
// goes after the objects attached to it. The display and surface are SDL's and are left standing.
void CloseWaylandBuffers(WaylandBuffers* buffers)
{
    if (buffers == nullptr)
        return;
    DestroyBufferMemory(*buffers);
    if (buffers->Frame)
        wl_callback_destroy(buffers->Frame);
    if (buffers->Shm)
        wl_shm_destroy(buffers->Shm);
    if (buffers->Registry)
        wl_registry_destroy(buffers->Registry);
    if (buffers->QueuedSurface)
        wl_proxy_wrapper_destroy(buffers->QueuedSurface);
    if (buffers->Queue)
        wl_event_queue_destroy(buffers->Queue);
    if (buffers->Display)
        wl_display_flush(buffers->Display);
    delete buffers;
}

// Each slot gathers its own changes, because it may be several frames behind. Say both are up to
// date and tile 5 changes: both note it, and committing the first slot clears only its own note.
// When tile 9 changes next, the first slot owes 9 and the second 5 and 9.
bool NoteWaylandChanges(WaylandBuffers& buffers, const std::vector<std::uint8_t>& changedTiles, bool everything,
                        int tilesAcross, int tilesDown)
{
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(buffers.Window, &width, &height);
    if (width <= 0 || height <= 0)
        return false;
    // A new size replaces both slots, so pointers handed out earlier, and the shown picture, are
    // gone after this.
    if ((width != buffers.Width || height != buffers.Height) && !MakeBufferMemory(buffers, width, height)) {
        DestroyBufferMemory(buffers);
        return false;
    }
    const std::size_t tiles = static_cast<std::size_t>(tilesAcross) * static_cast<std::size_t>(tilesDown);
    for (WaylandBuffers::Slot& slot : buffers.Slots) {
        WaylandBuffer& drawing = slot.Drawing;
        if (drawing.ChangedTiles.size() != tiles) {
            drawing.ChangedTiles.assign(tiles, 0);
            drawing.Whole = true;
        }
        // Flags for another number of tiles cannot be matched to places, so the slot is drawn
        // whole instead.
        if (everything || changedTiles.size() != tiles) {
            drawing.Whole = true;
            continue;
        }
        if (drawing.Whole)
            continue;
        std::uint8_t* const into = drawing.ChangedTiles.data();
        for (std::size_t index = 0; index < tiles; ++index)
            into[index] |= changedTiles[index];
    }
    return true;
}

// A slot is handed out only when the last frame callback has been answered and a buffer is free,
// which keeps commits to the compositor's pace. On a timeout the noted changes stay with the slots
// for the next attempt.
WaylandWait WaitForWaylandBuffer(WaylandBuffers& buffers, std::uint64_t timeoutNanoseconds, WaylandBuffer*& free)
{
    free = nullptr;
    const std::uint64_t deadline = NowTicks() + timeoutNanoseconds;
    // Takes in what has already arrived, so that even a timeout of 0 sees a release or frame
    // callback waiting on the socket.
    if (!DispatchQueue(buffers, 0))
        return WaylandWait::Lost;
    for (;;) {
        WaylandBuffers::Slot* slot = buffers.Frame == nullptr ? FreeSlot(buffers) : nullptr;
        if (slot != nullptr) {
            free = &slot->Drawing;
            return WaylandWait::Ready;
        }
        const std::uint64_t now = NowTicks();
        if (now >= deadline)
            return WaylandWait::TimedOut;
        // The test above keeps the difference above zero; unsigned, it would otherwise wrap into a
        // huge wait.
        if (!DispatchQueue(buffers, deadline - now))
            return WaylandWait::Lost;
    }
}

// The drawing must be one that WaitForWaylandBuffer gave out; its address leads back to the slot.
// The damage is in pixels of the buffer.
bool CommitWaylandBuffer(WaylandBuffers& buffers, WaylandBuffer& drawn, const std::vector<SDL_Rect>& damage)
{
    WaylandBuffers::Slot* slot = nullptr;
    for (WaylandBuffers::Slot& candidate : buffers.Slots) {
        if (&candidate.Drawing == &drawn)
            slot = &candidate;
    }
    if (slot == nullptr || slot->Handle == nullptr)
        return false;
    wl_surface_attach(buffers.Surface, slot->Handle, 0, 0);
    // Buffer coordinates where the compositor takes them; the window is drawn at scale 1 either way.
    const bool bufferDamage = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(buffers.Surface)) >= 4;
    for (const SDL_Rect& rectangle : damage) {
        if (bufferDamage)
            wl_surface_damage_buffer(buffers.Surface, rectangle.x, rectangle.y, rectangle.w, rectangle.h);
        else
            wl_surface_damage(buffers.Surface, rectangle.x, rectangle.y, rectangle.w, rectangle.h);
    }
    // The request belongs to the next commit, so it must precede it. It goes through the wrapper
    // to bring the answer to our queue, and while one is unanswered no second is made.
    if (buffers.Frame == nullptr) {
        buffers.Frame = wl_surface_frame(buffers.QueuedSurface);
        if (buffers.Frame)
            wl_callback_add_listener(buffers.Frame, &FrameListener, &buffers);
    }
    wl_surface_commit(buffers.Surface);
    // Setting this after the commit loses no release, since BufferReleased runs only from
    // DispatchQueue.
    slot->Held = true;
    buffers.Shown = slot;
    // Only this slot is now up to date; the other keeps what it still owes.
    drawn.Whole = false;
    std::fill(drawn.ChangedTiles.begin(), drawn.ChangedTiles.end(), 0);
    // A full socket is no failure: the requests stay queued in the library and go out with a later
    // flush.
    return !(wl_display_flush(buffers.Display) < 0 && errno != EAGAIN);
}

const WaylandBuffer* ShownWaylandBuffer(const WaylandBuffers& buffers)
{
    return buffers.Shown ? &buffers.Shown->Drawing : nullptr;
}
