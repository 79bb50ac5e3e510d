// The window and surface contract on the headless layer, which every build runs.
#include <gtest/gtest.h>

#include <string>

#include "LayerContract.h"
#include "display/headless/Headless.h"

namespace {

// The shared contract checks reach the headless layer through these four callbacks alone. A close
// request or click is only queued here, so it takes effect when the window is next polled.
LayerSeams HeadlessSeams()
{
    LayerSeams seams;
    seams.RequestClose = [](WindowHandle handle) { QueueHeadlessInput(handle, HeadlessInput::CloseRequest); };
    seams.Click = [](WindowHandle handle) { QueueHeadlessInput(handle, HeadlessInput::Click); };
    seams.Exists = HeadlessWindowExists;
    // The picture is looked up by window, so only the surface's handle is used.
    seams.ClientPicture = [](const ScreenSurface& shown) { return HeadlessClientPicture(shown.Window); };
    return seams;
}

class HeadlessLayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here skips the test body, but TearDown still runs on whatever was
        // opened.
        ASSERT_NE(InitScreenSystem(), 0);
        handle = OpenContractWindow(window);
        ASSERT_NE(handle, nullptr);
        TakeEverything(window);
    }
    void TearDown() override
    {
        // Releases in the reverse order of opening. The surface may never have been opened, or a
        // test may have closed it already, so closing it must be harmless in both cases.
        CloseScreenSurface(surface);
        ReleaseWindows(window);
        ReleaseScreenSystem();
    }

    DisplayWindow window;
    ScreenSurface surface;
    WindowHandle handle = nullptr;
};

class HeadlessWindowContract : public HeadlessLayerTest, public testing::WithParamInterface<WindowCase> { };

TEST_P(HeadlessWindowContract, Holds) { GetParam().Check(window, handle, HeadlessSeams()); }
INSTANTIATE_TEST_SUITE_P(Window, HeadlessWindowContract, testing::ValuesIn(WindowCases),
                         [](const testing::TestParamInfo<WindowCase>& param) {
                             // GoogleTest builds the test's name from this, so case names must be
                             // unique and hold only letters, digits and underscores.
                             return std::string(param.param.Name);
                         });

class HeadlessSurfaceContract : public HeadlessLayerTest,
                                public testing::WithParamInterface<PlacementCase> { };

TEST_P(HeadlessSurfaceContract, ShowsTheSurfaceWhereItIsPlaced)
{
    CheckPlacement(GetParam(), window, handle, surface, HeadlessSeams());
}
INSTANTIATE_TEST_SUITE_P(Surface, HeadlessSurfaceContract, testing::ValuesIn(PlacementCases),
                         [](const testing::TestParamInfo<PlacementCase>& param) {
                             return std::string(param.param.Name);
                         });

// Only what changed travels, and the client area shows the whole back buffer after every present; closing
// the surface gives the window its background back.
TEST_F(HeadlessLayerTest, EveryPresentShowsTheBackBufferAndCountsTheFrame)
{
    ASSERT_NE(OpenScreenInWindow(surface, handle, 0, 0, ContractClientWidth, ContractClientHeight, 0, 0, 0),
              0);
    // The fixed seed repeats the same number sequence on every run, so a failing frame can be
    // reproduced.
    std::uint32_t random = 12345;
    const auto next = [&random](int bound) {
        random = random * 1103515245u + 12345u;
        // Drops the low bits, which repeat after short periods in a generator of this kind, then
        // reduces to 0..bound-1.
        return static_cast<int>((random >> 8) % static_cast<std::uint32_t>(bound));
    };
    for (int frame = 0; frame < 8; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_NE(BeginScreenDrawing(surface), 0);
        // Frame 0 draws nothing, so a present without changes is covered too; frame 7 draws 28
        // boxes. Corners range from -4 to 3 past the client size, so some boxes cross the edges or
        // miss the surface entirely.
        for (int box = 0; box < frame * 4; ++box)
            FillBox(surface, next(ContractClientWidth + 8) - 4, next(ContractClientHeight + 8) - 4,
                    1 + next(30), 1 + next(30), MakeColour(static_cast<std::uint32_t>(next(256)), 0, 7));
        EndScreenDrawing(surface);
        ASSERT_NE(PresentFrame(surface), 0);
        EXPECT_EQ(surface.PresentedFrames, static_cast<std::uint64_t>(frame + 1));
        ASSERT_EQ(HeadlessClientPicture(handle), surface.BackBuffer);
    }
    CloseScreenSurface(surface);
    for (const Colour pixel : HeadlessClientPicture(handle))
        ASSERT_EQ(pixel, MakeColour(0xF0, 0xF0, 0xF0));
}

TEST_F(HeadlessLayerTest, OpeningNeedsItsOwnOpenWindow)
{
    EXPECT_EQ(OpenScreenInWindow(surface, nullptr, 0, 0, 640, 480, 0, 0, 0), 0);
    // Its address serves as a handle that is not null yet belongs to no window.
    int other = 0;
    EXPECT_EQ(OpenScreenInWindow(surface, reinterpret_cast<WindowHandle>(&other), 0, 0, 640, 480, 0, 0, 0),
              0);
    EXPECT_EQ(OpenScreenInWindow(surface, handle, 0, 0, 0, 480, 0, 0, 0), 0);
    EXPECT_FALSE(surface.Open);
    RefuseHeadlessSurfaces(true);
    // EXPECT rather than ASSERT, so that the switch is turned off again even on failure; this
    // fixture's TearDown does not reset it.
    EXPECT_EQ(OpenScreenInWindow(surface, handle, 0, 0, 640, 480, 0, 0, 0), 0);
    RefuseHeadlessSurfaces(false);
    // The same surface opens after four refusals, so none of them left it unusable.
    EXPECT_NE(OpenScreenInWindow(surface, handle, 0, 0, 640, 480, 0, 0, 0), 0);
}

} // namespace
