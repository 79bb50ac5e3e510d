// The layer contract on the Win32 layer, under Wine: its windows, its surfaces and the driver's loop over
// them. Every suite here shows a window, so each is named Win32Window* or Win32Screen*, to take turns on
// the session's screen with the other tests that show windows.
#include <gtest/gtest.h>

#include "LayerContract.h"
#include "Win32Window.h"

namespace {

// How Win32 delivers what the contract's cases do. The layer has no seam to refuse its system or a surface.
LayerSeams Win32Seams()
{
    LayerSeams seams;
    seams.RequestClose
        = [](WindowHandle handle) { ASSERT_TRUE(PostMessageW(HwndOf(handle), WM_CLOSE, 0, 0)); };
    seams.Click = [](WindowHandle handle) {
        ASSERT_TRUE(PostMessageW(HwndOf(handle), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10)));
    };
    seams.Exists = [](WindowHandle handle) { return IsWindow(HwndOf(handle)) != FALSE; };
    seams.ClientPicture = [](WindowHandle handle) { return WindowPicture(HwndOf(handle)); };
    // The system's repaint, erasing first: the hooked window presents the last frame again.
    seams.Repaint = [](WindowHandle handle) {
        ASSERT_TRUE(RedrawWindow(HwndOf(handle), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE));
    };
    seams.Background = [] { return static_cast<Colour>(GetSysColor(COLOR_BTNFACE)); };
    seams.SystemReleased = [] { return !IsScreenSystemReady(); };
    return seams;
}

class Win32WindowContract : public Win32WindowTest, public testing::WithParamInterface<WindowCase> { };
TEST_P(Win32WindowContract, Holds)
{
    HWND handle = OpenWindow();
    ASSERT_NE(handle, nullptr);
    GetParam().Check(window, HandleOf(handle), Win32Seams());
}
INSTANTIATE_TEST_SUITE_P(Win32Window, Win32WindowContract,
                         testing::ValuesIn(CasesFor(WindowCases, Win32Seams())), CaseName<WindowCase>);

class Win32PlacementContract : public Win32WindowTest, public testing::WithParamInterface<PlacementCase> { };
TEST_P(Win32PlacementContract, ShowsTheSurfaceWhereItIsPlaced)
{
    HWND handle = OpenWindow();
    ASSERT_NE(handle, nullptr);
    CheckPlacement(GetParam(), window, HandleOf(handle), surface, Win32Seams());
}
INSTANTIATE_TEST_SUITE_P(Win32Screen, Win32PlacementContract,
                         testing::ValuesIn(CasesFor(PlacementCases, Win32Seams())), CaseName<PlacementCase>);

class Win32SurfaceContract : public Win32WindowTest, public testing::WithParamInterface<SurfaceCase> { };
TEST_P(Win32SurfaceContract, Holds)
{
    HWND handle = OpenWindow();
    ASSERT_NE(handle, nullptr);
    GetParam().Check(window, HandleOf(handle), surface, Win32Seams());
}
INSTANTIATE_TEST_SUITE_P(Win32Screen, Win32SurfaceContract,
                         testing::ValuesIn(CasesFor(SurfaceCases, Win32Seams())), CaseName<SurfaceCase>);

class Win32DriverContract : public testing::TestWithParam<DriverCase> { };
TEST_P(Win32DriverContract, Holds) { GetParam().Check(Win32Seams()); }
INSTANTIATE_TEST_SUITE_P(Win32Window, Win32DriverContract,
                         testing::ValuesIn(CasesFor(DriverCases, Win32Seams())), CaseName<DriverCase>);

} // namespace
