/*
 * Checks the path of a picture from the back buffer to the window. Tests open a surface in the
 * fixture's window, fill boxes between BeginScreenDrawing and EndScreenDrawing, call PresentFrame,
 * and compare what the window shows with the back buffer. The parameterised tests run twice, once
 * for each way of presenting, and must give the same results in both. Others push SDL events to
 * force repaints or a lost device, and watch PresentedFrames and the Open and Active flags to see
 * how the surface reacts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BoxCases.h"
#include "SurfacePixels.h"
#include "DummyScreen.h"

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

TEST_P(ScreenSurfaceTest, SecondInitSucceedsAndDisturbsNothing)
{
    SDL_Window* handle = OpenWindow();
    // Left waiting in SDL's queue across the second init: if that init restarted the video system,
    // the window and this event would be lost, and the polls below would not report the close.
    PushEvent(WindowEvent(handle, SDL_WINDOWEVENT_CLOSE));
    EXPECT_NE(InitScreenSystem(), 0);
    EXPECT_EQ(SDL_GetWindowFromID(SDL_GetWindowID(handle)), handle);
    EXPECT_EQ(PollWindowEvent(window), SDL_WINDOWEVENT);
    EXPECT_EQ(PollWindowEvent(window), CloseWindowEvent);
}

TEST_P(ScreenSurfaceTest, OpensBlackAndActive)
{
    ASSERT_TRUE(OpenSurface(OpenWindow()));
    EXPECT_TRUE(surface.Open && surface.Active);
    EXPECT_EQ(surface.Width, TestWidth);
    EXPECT_EQ(surface.Height, TestHeight);
    EXPECT_TRUE(AllBlack(surface));
    EXPECT_GT(surface.RefreshPeriodSeconds, 0.0);
    // Makes sure that the parameter took effect; otherwise both runs could go through the same way
    // of presenting unnoticed.
    EXPECT_EQ(UsesWindowSurfaceForTesting(surface), !GetParam());
}

// Only what changed since the last present travels to the window; the window must still show the whole
// back buffer after every present, boxes over the edges and repaints included.
TEST_P(ScreenSurfaceTest, EveryPresentShowsTheWholeBackBuffer)
{
    SDL_Window* handle = OpenWindow();
    ASSERT_TRUE(OpenSurface(handle));
    // The fixed seed makes each run draw the same boxes, so a failure can be repeated.
    std::uint32_t random = 12345;
    const auto next = [&random](int bound) {
        random = random * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped before the remainder brings the value into 0 to bound - 1.
        return static_cast<int>((random >> 8) % static_cast<std::uint32_t>(bound));
    };
    for (int frame = 0; frame < 12; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_NE(BeginScreenDrawing(surface), 0);
        // Frame 0 has none of these boxes and frame 11 has 55, so both small and large changes get
        // presented. Left edges run from -4 to 643 and sizes from 1 to 30, so boxes can cross an
        // edge or lie wholly outside.
        for (int box = 0; box < frame * 5; ++box)
            FillBox(surface, next(TestWidth + 8) - 4, next(TestHeight + 8) - 4, 1 + next(30), 1 + next(30),
                    MakeColour(static_cast<std::uint32_t>(next(256)), static_cast<std::uint32_t>(next(256)),
                               static_cast<std::uint32_t>(next(256))));
        for (int box = 0; box < 20; ++box) // cell boxes, at even places and odd ones
            FillBox(surface, next(TestWidth + 2) - 1, next(TestHeight + 2) - 1, 2, 2,
                    MakeColour(static_cast<std::uint32_t>(next(256)), 0, static_cast<std::uint32_t>(box)));
        EndScreenDrawing(surface);
        ASSERT_NE(PresentFrame(surface), 0);
        ASSERT_TRUE(surface.Active);
        ASSERT_EQ(PresentedPicture(surface), surface.BackBuffer);
        // Brings a repaint between frames 6 and 7, which must not upset the record of what still
        // has to be presented.
        if (frame == 6)
            PushEvent(WindowEvent(handle, SDL_WINDOWEVENT_EXPOSED));
    }
    // A zero entry means that no part of that tile waits for the window, so after the last present
    // all entries have to be zero.
    EXPECT_TRUE(std::all_of(surface.ChangedTiles.begin(), surface.ChangedTiles.end(), [](auto rows) { return rows == 0; }))
        << "all presented";
}

// The boxes land where they should, clipped at the back buffer's edges, and reach the window with their
// colours as they are.
TEST_P(ScreenSurfaceTest, FilledBoxesReachTheWindowInPlaceAndClipped)
{
    constexpr Colour Amber = MakeColour(0xFF, 0xC0, 0x10); // every channel different: a swap would show
    SDL_Window* handle = OpenWindow();
    for (const BoxCase& box : BoxCases) {
        SCOPED_TRACE(box.Name);
        ASSERT_TRUE(OpenSurface(handle)); // a new surface is black
        ASSERT_NE(BeginScreenDrawing(surface), 0);
        FillBox(surface, box.X, box.Y, box.Width, box.Height, Amber);
        EndScreenDrawing(surface);
        ASSERT_NE(PresentFrame(surface), 0);
        ASSERT_NE(BeginScreenDrawing(surface), 0); // and again, when only the box itself travels
        // The second colour covers exactly the first, so an Amber pixel left in the window means
        // that the second present missed part of the change.
        FillBox(surface, box.X, box.Y, box.Width, box.Height, Cyan);
        EndScreenDrawing(surface);
        ASSERT_NE(PresentFrame(surface), 0);
        const std::vector<Colour> picture = PresentedPicture(surface);
        // Has to hold before the loops below index the picture by y * TestWidth + x.
        ASSERT_EQ(picture.size(), std::size_t { TestWidth } * TestHeight);
        for (int y = 0; y < TestHeight; ++y)
            for (int x = 0; x < TestWidth; ++x)
                ASSERT_EQ(picture[static_cast<std::size_t>(y) * TestWidth + static_cast<std::size_t>(x)],
                          box.Coloured.count({ x, y }) ? Cyan : 0u)
                    << "pixel " << x << ", " << y;
    }
}

TEST_P(ScreenSurfaceTest, NullWindowFailsAndLeavesNoSurface)
{
    SDL_Window* handle = OpenWindow();
    ASSERT_TRUE(OpenSurface(handle));
    // Called while a surface is open: the failed call must also have closed the old one, instead
    // of leaving it in place.
    EXPECT_EQ(OpenScreenInWindow(surface, nullptr, 0, 0, TestWidth, TestHeight, 0, 0, 0), 0);
    EXPECT_FALSE(surface.Open);
    EXPECT_EQ(surface.Device, nullptr);
    EXPECT_TRUE(OpenSurface(handle)); // SDL gives a window one renderer: the old one must be gone
}

TEST_P(ScreenSurfaceTest, OpeningAgainReplacesTheSurface)
{
    SDL_Window* handle = OpenWindow();
    ASSERT_TRUE(OpenSurface(handle));
    DrawSomething(surface);
    // There is no CloseScreenSurface in between: opening has to release the old device itself and
    // start from a black back buffer, without the boxes just drawn.
    ASSERT_TRUE(OpenSurface(handle));
    EXPECT_TRUE(surface.Open && surface.Active);
    EXPECT_TRUE(AllBlack(surface));
    EXPECT_NE(PresentFrame(surface), 0);
    EXPECT_EQ(PresentedPicture(surface), surface.BackBuffer);
}

TEST_P(ScreenSurfaceTest, RefusedDeviceMeansNoSurface)
{
    SDL_Window* handle = OpenWindow();
    // Refused only after the window exists, so the failure comes from the device and not from the
    // window.
    RefuseScreenDevicesForTesting(true);
    EXPECT_FALSE(OpenSurface(handle));
    EXPECT_FALSE(surface.Open);
    EXPECT_EQ(BeginScreenDrawing(surface), 0);
}

TEST_P(ScreenSurfaceTest, PresentingTwiceWithoutDrawingShowsTheSamePicture)
{
    ASSERT_TRUE(OpenSurface(OpenWindow()));
    DrawSomething(surface);
    ASSERT_NE(PresentFrame(surface), 0);
    const std::vector<Colour> first = PresentedPicture(surface);
    EXPECT_EQ(first, surface.BackBuffer);
    // Rows follow one another, so the pixel at x 10, y 20 is at 20 * 640 + 10 = 12810, the top
    // left corner of the red box.
    EXPECT_EQ(first[20 * TestWidth + 10], Red);
    ASSERT_NE(PresentFrame(surface), 0);
    EXPECT_EQ(PresentedPicture(surface), first);
    // A present with nothing changed still counts as a frame.
    EXPECT_EQ(surface.PresentedFrames, 2u);
}

TEST_P(ScreenSurfaceTest, RepaintAndSizeChangeShowTheLastFrameAgain)
{
    SDL_Window* handle = OpenWindow();
    ASSERT_TRUE(OpenSurface(handle));
    DrawSomething(surface);
    ASSERT_NE(PresentFrame(surface), 0);
    PushEvent(WindowEvent(handle, SDL_WINDOWEVENT_EXPOSED));
    // No poll has run since the push: the surface repaints while the event is being pushed, and
    // that repaint counts as a presented frame.
    EXPECT_EQ(surface.PresentedFrames, 2u);
    PushEvent(WindowEvent(handle, SDL_WINDOWEVENT_SIZE_CHANGED));
    EXPECT_EQ(surface.PresentedFrames, 3u);
    EXPECT_EQ(PresentedPicture(surface), surface.BackBuffer);
    SDL_Event elsewhere = WindowEvent(handle, SDL_WINDOWEVENT_EXPOSED);
    // An ID that does not belong to this window. Neither this event nor the move below may cause a
    // repaint, so the count stays at 3.
    elsewhere.window.windowID += 100;
    PushEvent(elsewhere);
    PushEvent(WindowEvent(handle, SDL_WINDOWEVENT_MOVED));
    EXPECT_EQ(surface.PresentedFrames, 3u);
}

// Under the sanitizers a repaint hook left behind shows as a use after free.
TEST_P(ScreenSurfaceTest, ClosedSurfaceNoLongerHearsTheWindow)
{
    SDL_Window* handle = OpenWindow();
    // On the heap, so that its memory can be freed before the repaint event arrives; the fixture's
    // own surface lives until the test is over.
    auto gone = std::make_unique<ScreenSurface>();
    ASSERT_NE(OpenScreenInWindow(*gone, HandleOf(handle), 0, 0, TestWidth, TestHeight, 0, 0, 0), 0);
    CloseScreenSurface(*gone);
    gone.reset();
    PushEvent(WindowEvent(handle, SDL_WINDOWEVENT_EXPOSED));
    EXPECT_TRUE(OpenSurface(handle));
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
