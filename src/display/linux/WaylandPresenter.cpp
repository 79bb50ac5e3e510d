// WaylandPresenter.cpp: our own framebuffer on Wayland (WaylandBuffers.h), where SDL has one only through GL.
#include <SDL.h>

#include "display/ScreenSurface.h"
#include "display/linux/PixelCopy.h"
#include "display/linux/Presenter.h"
#include "display/linux/WaylandBuffers.h"

namespace {

class WaylandPresenter final : public Presenter {
public:
    explicit WaylandPresenter(WaylandBuffers* opened)
        : buffers(opened)
    {
    }
    ~WaylandPresenter() override { CloseWaylandBuffers(buffers); }
    WaylandPresenter(const WaylandPresenter&) = delete;
    WaylandPresenter& operator=(const WaylandPresenter&) = delete;

    // The changes go to each of the buffers; the one free when the compositor asks for a frame gets all it
    // lacks. Where the compositor has not asked within a refresh period (a hidden window), nothing is shown.
    // False once the connection is lost.
    bool Present(const ScreenSurface& surface, bool whole, bool& shown) override
    {
        shown = false;
        if (!NoteWaylandChanges(*buffers, surface.ChangedTiles, whole, surface.ChangeTilesAcross,
                                surface.ChangeTilesDown))
            return false;
        WaylandBuffer* buffer = nullptr;
        const auto period = static_cast<std::uint64_t>(surface.RefreshPeriodSeconds * 1e9);
        switch (WaitForWaylandBuffer(*buffers, period, buffer)) {
        case WaylandWait::Lost:
            return false;
        case WaylandWait::TimedOut:
            return true;
        case WaylandWait::Ready:
            break;
        }
        if (!writer.DrawChanges(surface, buffer->ChangedTiles.data(), buffer->Whole, buffer->Pixels)
            || !CommitWaylandBuffer(*buffers, *buffer, writer.Rectangles()))
            return false;
        shown = true;
        return true;
    }

    // No renderer is involved: a reset says nothing of these buffers, which are chosen again all the same.
    bool Renew(const ScreenSurface&) override { return false; }

    std::vector<Colour> ShownPicture(const SDL_Rect& area) const override
    {
        const WaylandBuffer* shownBuffer = ShownWaylandBuffer(*buffers);
        return PictureInFramebuffer(shownBuffer ? shownBuffer->Pixels : nullptr, area);
    }

private:
    WaylandBuffers* const buffers;
    FramebufferWriter writer { TargetFormatOf(SDL_PIXELFORMAT_XRGB8888) };
};

} // namespace

std::unique_ptr<Presenter> MakeWaylandPresenter(SDL_Window* window)
{
    WaylandBuffers* const buffers = OpenWaylandBuffers(window);
    if (buffers == nullptr)
        return nullptr;
    return std::make_unique<WaylandPresenter>(buffers);
}
