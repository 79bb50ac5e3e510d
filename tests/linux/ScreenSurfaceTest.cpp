#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "DummyScreen.h"
#include "SurfacePixels.h"

namespace {

constexpr Colour Red = MakeColour(255, 0, 0);
constexpr Colour Cyan = MakeColour(0, 255, 255);

// What the window shows, as Colour values.
std::vector<Colour> PresentedPicture(const ScreenSurface& surface)
{
    // The helper does not stop at a size mismatch: it records the failure with SDL's error and
    // still returns the pixels, so callers that index into them check the size or contents first.
    std::vector<Colour> pixels = PresentedPictureForTesting(surface);
    EXPECT_EQ(pixels.size(), surface.BackBuffer.size()) << SDL_GetError();
    return pixels;
}

// Draws one box well inside the picture and one that ends exactly at the right edge: it starts at
// 638 and is 2 wide, so it covers columns 638 and 639 of 640.
void DrawSomething(ScreenSurface& surface)
{
    ASSERT_NE(BeginScreenDrawing(surface), 0);
    FillBox(surface, 10, 20, 2, 2, Red);
    FillBox(surface, 638, 400, 2, 2, Cyan);
    EndScreenDrawing(surface);
}

// Without the test seam, SDL's drivers that show nothing are refused, whoever selects them.
TEST(ScreenSystem, RefusesDriversThatShowNothing)
{
    const char* previous = std::getenv("SDL_VIDEODRIVER");
    // A copy, since the setenv calls below may invalidate the pointer from getenv.
    const std::string saved = previous ? previous : "";
    for (const char* driver : { "dummy", "offscreen" }) {
        SCOPED_TRACE(driver);
        setenv("SDL_VIDEODRIVER", driver, 1);
        EXPECT_EQ(InitScreenSystem(), 0);
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
        ReleaseScreenSystem();
    }
    if (previous)
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
}

// Both ways of presenting: straight into the window's own framebuffer, and through SDL's renderer.
class ScreenSurfaceTest : public DummyScreenTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        // Set before the base class starts anything, so the choice already holds when a test opens
        // its surface. TearDown clears it after the surface has been closed.
        PreferRendererForTesting(GetParam());
        DummyScreenTest::SetUp();
    }
    void TearDown() override
    {
        DummyScreenTest::TearDown();
        PreferRendererForTesting(false);
    }
};
INSTANTIATE_TEST_SUITE_P(Presenting, ScreenSurfaceTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? "ThroughRenderer" : "IntoWindowSurface";
                         });

// The rest of what a surface does is the layer contract's (LayerContractTest.cpp), run both ways.
TEST_P(ScreenSurfaceTest, PresentsTheWayAskedFor)
{
    ASSERT_TRUE(OpenSurface(OpenWindow()));
    EXPECT_EQ(UsesWindowSurfaceForTesting(surface), !GetParam());
}

// A size change shows the last frame again as a repaint does; the window moving, or another window's
// repaint, presents nothing.
TEST_P(ScreenSurfaceTest, SizeChangeShowsTheLastFrameAgain)
{
    SDL_Window* handle = OpenWindow();
    ASSERT_TRUE(OpenSurface(handle));
    DrawSomething(surface);
    ASSERT_NE(PresentFrame(surface), 0);
    PushEvent(WindowEvent(handle, SDL_WINDOWEVENT_SIZE_CHANGED));
    EXPECT_EQ(surface.PresentedFrames, 2u);
    EXPECT_EQ(PresentedPicture(surface), surface.BackBuffer);
    SDL_Event elsewhere = WindowEvent(handle, SDL_WINDOWEVENT_EXPOSED);
    elsewhere.window.windowID += 100;
    PushEvent(elsewhere);
    PushEvent(WindowEvent(handle, SDL_WINDOWEVENT_MOVED));
    EXPECT_EQ(surface.PresentedFrames, 2u);
}

TEST_P(ScreenSurfaceTest, LostDeviceIsMadeAgainAndTheFrameStillShows)
{
    ASSERT_TRUE(OpenSurface(OpenWindow()));
    DrawSomething(surface);
    // The reset marks the device as lost, and the next PresentFrame has to replace it and show the
    // frame within the same call. The count of 1 shows that this is one frame, not two.
    PushEvent(PlainEvent(SDL_RENDER_DEVICE_RESET));
    EXPECT_NE(PresentFrame(surface), 0);
    EXPECT_TRUE(surface.Active);
    EXPECT_FALSE(surface.Device->Lost);
    EXPECT_EQ(surface.PresentedFrames, 1u);
    EXPECT_EQ(PresentedPicture(surface), surface.BackBuffer);
}

TEST_P(ScreenSurfaceTest, DeviceThatDoesNotComeBackLeavesTheSurfaceInactive)
{
    ASSERT_TRUE(OpenSurface(OpenWindow()));
    ASSERT_NE(PresentFrame(surface), 0);
    // Refused before the reset is pushed, so that the attempt to make a new device during the next
    // present fails.
    RefuseScreenDevicesForTesting(true);
    PushEvent(PlainEvent(SDL_RENDER_TARGETS_RESET));
    EXPECT_EQ(PresentFrame(surface), 0);
    EXPECT_TRUE(surface.Open);
    EXPECT_FALSE(surface.Active);
    RefuseScreenDevicesForTesting(false); // the device coming back changes nothing now
    // An inactive surface reports success without showing anything: the count stays at 1, from the
    // present before the loss. Drawing goes on working, so a caller can keep running without a
    // picture.
    EXPECT_NE(PresentFrame(surface), 0);
    EXPECT_EQ(surface.PresentedFrames, 1u);
    EXPECT_NE(BeginScreenDrawing(surface), 0);
    FillBox(surface, 0, 0, 2, 2, Red);
    EndScreenDrawing(surface);
    EXPECT_EQ(PixelAt(surface, 1, 1), Red);
}

// With no retrace to wait for, presenting still keeps to one frame per refresh period.
TEST_P(ScreenSurfaceTest, PresentationWithoutRetraceWaitIsPaced)
{
    // SDL reads this hint when a renderer is created, so it has to be set before the surface is
    // opened.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    ASSERT_TRUE(OpenSurface(OpenWindow()));
    constexpr int Presents = 6;
    const auto start = std::chrono::steady_clock::now();
    for (int count = 0; count < Presents; ++count)
        ASSERT_NE(PresentFrame(surface), 0);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // The first present need not wait, so six presents span at least five periods: with a period
    // of 1/60 second, about 83 milliseconds. There is no upper bound, so a slow machine does not
    // fail the test.
    EXPECT_GE(elapsed.count(), (Presents - 1) * surface.RefreshPeriodSeconds);
}

} // namespace
