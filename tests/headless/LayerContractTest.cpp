// The layer contract on the headless layer, which every build runs: its windows, its surfaces and the
// driver's loop over them.
#include <gtest/gtest.h>

#include "LayerContract.h"
#include "display/headless/Headless.h"

namespace {

// Builds the adapter that the shared contract cases act through. It only stores callables and
// touches no window, so it can run while the test cases are still being listed, before any SetUp.
// Each call returns a fresh, equivalent set.
LayerSeams HeadlessSeams()
{
    LayerSeams seams;
    // The lambda fixes the kind of input, leaving a seam that needs only the window's handle;
    // Click and Repaint do the same.
    seams.RequestClose = [](WindowHandle handle) { QueueHeadlessInput(handle, HeadlessInput::CloseRequest); };
    seams.Click = [](WindowHandle handle) { QueueHeadlessInput(handle, HeadlessInput::Click); };
    seams.Exists = HeadlessWindowExists;
    seams.ClientPicture = HeadlessClientPicture;
    seams.Repaint = [](WindowHandle handle) { QueueHeadlessInput(handle, HeadlessInput::Repaint); };
    seams.Background = [] { return MakeColour(0xF0, 0xF0, 0xF0); };
    seams.RefuseScreenSystem = RefuseHeadlessScreenSystem;
    seams.RefuseSurfaces = RefuseHeadlessSurfaces;
    // Inverted on purpose: the layer reports readiness, while the seam asks whether the system is
    // gone.
    seams.SystemReleased = [] { return !IsScreenSystemReady(); };
    return seams;
}

class HeadlessLayerTest : public testing::Test {
protected:
    // A failed assertion here skips the test body, but TearDown still runs, so a test never starts
    // with a null handle.
    void SetUp() override
    {
        ASSERT_NE(InitScreenSystem(), 0);
        handle = OpenContractWindow(window);
        ASSERT_NE(handle, nullptr);
        TakeEverything(window);
    }
    // Undoes SetUp in reverse: the surface goes before the window it was opened in, and the screen
    // system last.
    void TearDown() override
    {
        CloseScreenSurface(surface);
        ReleaseWindows(window);
        ReleaseScreenSystem();
        // The refusal switches outlive the fixture, so a case that turned one on would otherwise
        // make the next test's SetUp fail.
        RefuseHeadlessScreenSystem(false);
        RefuseHeadlessSurfaces(false);
    }

    DisplayWindow window;
    ScreenSurface surface;
    WindowHandle handle = nullptr;
};

class HeadlessWindowContract : public HeadlessLayerTest, public testing::WithParamInterface<WindowCase> { };
TEST_P(HeadlessWindowContract, Holds) { GetParam().Check(window, handle, HeadlessSeams()); }
INSTANTIATE_TEST_SUITE_P(Window, HeadlessWindowContract,
                         testing::ValuesIn(CasesFor(WindowCases, HeadlessSeams())), CaseName<WindowCase>);

class HeadlessPlacementContract : public HeadlessLayerTest,
                                  public testing::WithParamInterface<PlacementCase> { };
TEST_P(HeadlessPlacementContract, ShowsTheSurfaceWhereItIsPlaced)
{
    CheckPlacement(GetParam(), window, handle, surface, HeadlessSeams());
}
INSTANTIATE_TEST_SUITE_P(Surface, HeadlessPlacementContract,
                         testing::ValuesIn(CasesFor(PlacementCases, HeadlessSeams())),
                         CaseName<PlacementCase>);

class HeadlessSurfaceContract : public HeadlessLayerTest, public testing::WithParamInterface<SurfaceCase> { };
TEST_P(HeadlessSurfaceContract, Holds) { GetParam().Check(window, handle, surface, HeadlessSeams()); }
INSTANTIATE_TEST_SUITE_P(Surface, HeadlessSurfaceContract,
                         testing::ValuesIn(CasesFor(SurfaceCases, HeadlessSeams())), CaseName<SurfaceCase>);

// Driver cases get only the seams: no window or screen system is opened beforehand, so just the
// refusal switches need resetting.
class HeadlessDriverContract : public testing::TestWithParam<DriverCase> {
protected:
    void TearDown() override
    {
        RefuseHeadlessScreenSystem(false);
        RefuseHeadlessSurfaces(false);
    }
};
TEST_P(HeadlessDriverContract, Holds) { GetParam().Check(HeadlessSeams()); }
INSTANTIATE_TEST_SUITE_P(Driver, HeadlessDriverContract,
                         testing::ValuesIn(CasesFor(DriverCases, HeadlessSeams())), CaseName<DriverCase>);

// A handle that is not the layer's open window is refused.
TEST_F(HeadlessLayerTest, OpeningNeedsItsOwnOpenWindow)
{
    // The address of a local gives a handle that is not null yet belongs to no window.
    int other = 0;
    EXPECT_EQ(OpenScreenInWindow(surface, reinterpret_cast<WindowHandle>(&other), 0, 0, 640, 480, 0, 0, 0),
              0);
    EXPECT_FALSE(surface.Open);
    // Same surface and arguments as the refused call, so the handle alone decides, and a refusal
    // leaves the surface fit to open.
    EXPECT_NE(OpenScreenInWindow(surface, handle, 0, 0, 640, 480, 0, 0, 0), 0);
}

} // namespace
