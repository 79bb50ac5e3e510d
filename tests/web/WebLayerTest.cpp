// The browser layer under node, on a stand-in of the worker's side of the page: the canvas that the page
// hands over, whose 2D context is never drawn on here (presenting waits for animation frames, which
// only a browser gives). What the page itself shows is checked in headless Chromium (page_test.mjs).
#include <gtest/gtest.h>

#include <emscripten/emscripten.h>

#include <string>

#include "LayerContract.h"

// clang-format off
EM_JS(void, OpenStandInPage, (), {
    Module["langtonCanvas"] = { width: 300, height: 150, getContext: () => ({}) };
    Module["langtonTell"] = message => { if (message.title !== undefined) Module["langtonTitle"] = message.title; };
    Module["langtonEvents"] = [];
});
EM_JS(void, OpenPageWithoutCanvas, (), { delete Module["langtonCanvas"]; });
EM_JS(void, CloseStandInPage, (), {
    delete Module["langtonCanvas"];
    delete Module["langtonTell"];
    delete Module["langtonTitle"];
});
EM_JS(void, QueuePageEvent, (int event), { Module["langtonEvents"].push(event); });
EM_JS(int, StandInCanvasSize, (int height), {
    const canvas = Module["langtonCanvas"];
    return height ? canvas.height : canvas.width;
});
EM_JS(int, StandInTitleIsTheProgramsName, (), { return Module["langtonTitle"] == "Langton's loops" ? 1 : 0; });
// clang-format on

namespace {

class WebLayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        OpenStandInPage();
        ASSERT_NE(InitScreenSystem(), 0);
        handle = OpenContractWindow(window);
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override
    {
        CloseScreenSurface(surface);
        ReleaseWindows(window);
        ReleaseScreenSystem();
        CloseStandInPage();
    }

    DisplayWindow window;
    ScreenSurface surface;
    WindowHandle handle = nullptr;
};

TEST_F(WebLayerTest, TheCanvasIsTheWindow)
{
    EXPECT_EQ(StandInCanvasSize(0), ContractClientWidth);
    EXPECT_EQ(StandInCanvasSize(1), ContractClientHeight);
    EXPECT_EQ(StandInTitleIsTheProgramsName(), 1);
    EXPECT_EQ(DisplayWindowHandle(window, 0), handle);
    EXPECT_EQ(DisplayWindowHandle(window, 1), nullptr);
    EXPECT_EQ(OpenContractWindow(window), nullptr) << "while it is open";
    EXPECT_EQ(PollWindowEvent(window), 0);
}

// The page has serviced the button's click by the time the poll takes it: the poll reports the close at
// once, and the click on the canvas as a click.
TEST_F(WebLayerTest, ThePagesEventsComeOutOneAPollInOrder)
{
    QueuePageEvent(1); // the Close button
    QueuePageEvent(2); // a click on the canvas
    EXPECT_EQ(PollWindowEvent(window), CloseWindowEvent);
    EXPECT_EQ(PollWindowEvent(window), WindowClickedEvent);
    EXPECT_EQ(PollWindowEvent(window), 0);
    QueuePageEvent(1);
    ReleaseWindows(window);
    EXPECT_EQ(DisplayWindowHandle(window, 0), nullptr);
    EXPECT_EQ(PollWindowEvent(window), 0) << "what waited went with the window";
}

TEST_F(WebLayerTest, NeedsTheScreenSystemAndItsCanvas)
{
    ReleaseWindows(window);
    ReleaseScreenSystem();
    EXPECT_EQ(OpenContractWindow(window), nullptr);
    OpenPageWithoutCanvas();
    EXPECT_EQ(InitScreenSystem(), 0);
}

// What the contract's surface cases need of the page: its close button, and the one window. It presents
// only in a browser, so the cases that present are left out.
LayerSeams WebSeams(const DisplayWindow* window = nullptr)
{
    LayerSeams seams;
    seams.RequestClose = [](WindowHandle) { QueuePageEvent(1); };
    seams.Click = [](WindowHandle) { QueuePageEvent(2); };
    seams.Exists = [window](WindowHandle handle) {
        return window != nullptr && handle != nullptr && DisplayWindowHandle(*window, 0) == handle;
    };
    return seams;
}

class WebSurfaceContract : public WebLayerTest, public testing::WithParamInterface<SurfaceCase> { };
TEST_P(WebSurfaceContract, Holds) { GetParam().Check(window, handle, surface, WebSeams(&window)); }
INSTANTIATE_TEST_SUITE_P(Surface, WebSurfaceContract, testing::ValuesIn(CasesFor(SurfaceCases, WebSeams())),
                         CaseName<SurfaceCase>);

class WebPlacementTest : public WebLayerTest, public testing::WithParamInterface<PlacementCase> { };

// The canvas keeps its size, so a stretching surface is as large as the canvas less the margins, and lies
// where the case says; one that does not stretch keeps its own size.
TEST_P(WebPlacementTest, LiesWhereItIsPlaced)
{
    const PlacementCase& placement = GetParam();
    ASSERT_NE(OpenScreenInWindow(surface, handle, placement.X, placement.Y, placement.Width, placement.Height,
                                 placement.AutoStretch, placement.RightOffset, placement.BottomOffset),
              0);
    EXPECT_TRUE(surface.Open && surface.Active);
    EXPECT_EQ(surface.X, placement.Left);
    EXPECT_EQ(surface.Y, placement.Top);
    EXPECT_EQ(surface.X + surface.Width, placement.Right);
    EXPECT_EQ(surface.Y + surface.Height, placement.Bottom);
}
INSTANTIATE_TEST_SUITE_P(Surface, WebPlacementTest, testing::ValuesIn(PlacementCases),
                         CaseName<PlacementCase>);

// Beyond the contract's refusals (no window, no size): a stretching surface needs room in the canvas.
TEST_F(WebLayerTest, OpeningNeedsRoomForTheStretchedSurface)
{
    EXPECT_EQ(OpenScreenInWindow(surface, handle, 400, 0, 0, 0, 1, 240, 0), 0)
        << "margins wider than the canvas";
    EXPECT_FALSE(surface.Open);
}

} // namespace
