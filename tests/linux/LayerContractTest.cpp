// The layer contract on the Linux layer, under SDL's dummy video driver: its windows, its surfaces (both
// ways of presenting) and the driver's loop over them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>

#include "DummyScreen.h"
#include "LayerContract.h"

namespace {

// Without the test seam, a driver that shows nothing is refused, as a machine without a display is.
void RefuseTheScreenSystem(bool refuse)
{
    static std::optional<std::string> saved;
    if (refuse) {
        const char* previous = std::getenv("SDL_VIDEODRIVER");
        saved = previous ? std::optional<std::string>(previous) : std::nullopt;
        SelectScreenSystemDriverForTesting(nullptr);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        return;
    }
    if (saved)
        setenv("SDL_VIDEODRIVER", saved->c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    saved.reset();
    SelectScreenSystemDriverForTesting("dummy");
}

// How SDL delivers what the contract's cases do. What the window shows is read through the surface's
// presenter, so only while the surface is open; SDL paints no background of its own.
LayerSeams LinuxSeams(const ScreenSurface* shown = nullptr)
{
    LayerSeams seams;
    seams.RequestClose
        = [](WindowHandle handle) { PushEvent(WindowEvent(SdlWindowOf(handle), SDL_WINDOWEVENT_CLOSE)); };
    seams.Click = [](WindowHandle handle) {
        SDL_Event click = PlainEvent(SDL_MOUSEBUTTONDOWN);
        click.button.windowID = SDL_GetWindowID(SdlWindowOf(handle));
        click.button.button = SDL_BUTTON_LEFT;
        PushEvent(click);
    };
    // SDL gives a destroyed window's number to no other.
    seams.Exists = [](WindowHandle handle) {
        return SDL_GetWindowFromID(SDL_GetWindowID(SdlWindowOf(handle))) == SdlWindowOf(handle);
    };
    if (shown)
        seams.ClientPicture = [shown](WindowHandle) { return WindowPictureForTesting(*shown); };
    seams.Repaint
        = [](WindowHandle handle) { PushEvent(WindowEvent(SdlWindowOf(handle), SDL_WINDOWEVENT_EXPOSED)); };
    seams.RefuseScreenSystem = RefuseTheScreenSystem;
    seams.RefuseSurfaces = RefuseScreenDevicesForTesting;
    seams.SystemReleased = [] { return SDL_WasInit(SDL_INIT_EVERYTHING) == 0; };
    return seams;
}

// Where the cases are chosen: a surface, so that the cases that read the window are among them.
const ScreenSurface readThrough;

class LinuxWindowContract : public DummyScreenTest, public testing::WithParamInterface<WindowCase> { };
TEST_P(LinuxWindowContract, Holds)
{
    SDL_Window* handle = OpenWindow();
    ASSERT_NE(handle, nullptr);
    GetParam().Check(window, HandleOf(handle), LinuxSeams());
}
INSTANTIATE_TEST_SUITE_P(Window, LinuxWindowContract, testing::ValuesIn(CasesFor(WindowCases, LinuxSeams())),
                         CaseName<WindowCase>);

// Both ways of presenting where the window's framebuffer may be written (a stretched surface always goes
// through the renderer).
template <typename Case>
class LinuxPresentingTest : public DummyScreenTest,
                            public testing::WithParamInterface<std::tuple<Case, bool>> {
protected:
    void SetUp() override
    {
        PreferRendererForTesting(std::get<1>(this->GetParam()));
        DummyScreenTest::SetUp();
    }
    void TearDown() override
    {
        DummyScreenTest::TearDown();
        PreferRendererForTesting(false);
    }
};
template <typename Case>
std::string PresentingCaseName(const testing::TestParamInfo<std::tuple<Case, bool>>& param)
{
    return std::string(std::get<0>(param.param).Name)
        + (std::get<1>(param.param) ? "ThroughRenderer" : "IntoWindowSurface");
}

using LinuxPlacementContract = LinuxPresentingTest<PlacementCase>;
TEST_P(LinuxPlacementContract, ShowsTheSurfaceWhereItIsPlaced)
{
    SDL_Window* handle = OpenWindow();
    ASSERT_NE(handle, nullptr);
    CheckPlacement(std::get<0>(GetParam()), window, HandleOf(handle), surface, LinuxSeams(&surface));
}
INSTANTIATE_TEST_SUITE_P(
    Surface, LinuxPlacementContract,
    testing::Combine(testing::ValuesIn(CasesFor(PlacementCases, LinuxSeams(&readThrough))), testing::Bool()),
    PresentingCaseName<PlacementCase>);

using LinuxSurfaceContract = LinuxPresentingTest<SurfaceCase>;
TEST_P(LinuxSurfaceContract, Holds)
{
    SDL_Window* handle = OpenWindow();
    ASSERT_NE(handle, nullptr);
    std::get<0>(GetParam()).Check(window, HandleOf(handle), surface, LinuxSeams(&surface));
}
INSTANTIATE_TEST_SUITE_P(Surface, LinuxSurfaceContract,
                         testing::Combine(testing::ValuesIn(CasesFor(SurfaceCases, LinuxSeams(&readThrough))),
                                          testing::Bool()),
                         PresentingCaseName<SurfaceCase>);

class LinuxDriverTest : public testing::Test {
protected:
    void SetUp() override { SelectScreenSystemDriverForTesting("dummy"); }
    void TearDown() override
    {
        RefuseScreenDevicesForTesting(false);
        SelectScreenSystemDriverForTesting(nullptr);
    }
};
class LinuxDriverContract : public LinuxDriverTest, public testing::WithParamInterface<DriverCase> { };
TEST_P(LinuxDriverContract, Holds) { GetParam().Check(LinuxSeams()); }
INSTANTIATE_TEST_SUITE_P(Driver, LinuxDriverContract, testing::ValuesIn(CasesFor(DriverCases, LinuxSeams())),
                         CaseName<DriverCase>);

// SDL's own quit event, which it raises for a quit signal or the last window's close, ends the loop as the
// close box does.
TEST_F(LinuxDriverTest, QuitEventEndsTheLoopAfterOneMoreGeneration)
{
    CheckCloseEndsTheLoop(LinuxSeams(), [](WindowHandle) { PushEvent(PlainEvent(SDL_QUIT)); });
}

} // namespace
