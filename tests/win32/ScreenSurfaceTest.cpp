#include <gtest/gtest.h>

#include "Win32Window.h"

namespace {

using Win32ScreenTest = Win32WindowTest;

// The rest of what a surface does is the layer contract's (LayerContractTest.cpp). Opening hooks the
// window's messages once, however often a surface opens in it, and closing unhooks them: the window's own
// handler runs throughout.
TEST_F(Win32ScreenTest, OpeningHooksTheWindowOnceAndClosingUnhooksIt)
{
    HWND handle = OpenWindow();
    const LONG_PTR ownHandler = GetWindowLongPtrW(handle, GWLP_WNDPROC);
    ASSERT_TRUE(OpenSurface(handle));
    EXPECT_NE(GetWindowLongPtrW(handle, GWLP_WNDPROC), ownHandler);
    ASSERT_TRUE(OpenSurface(handle)); // replaces the first, hooks once
    ASSERT_TRUE(PostMessageW(handle, WM_CLOSE, 0, 0));
    EXPECT_EQ(PollUntilClosed(window, 4).back(), CloseWindowEvent); // the window's handler still runs
    CloseScreenSurface(surface);
    EXPECT_EQ(GetWindowLongPtrW(handle, GWLP_WNDPROC), ownHandler);
}

// The desktop's window belongs to the system: its messages cannot be hooked from here.
TEST_F(Win32ScreenTest, OpeningNeedsAWindowOfThisProgram)
{
    EXPECT_EQ(
        OpenScreenInWindow(surface, HandleOf(GetDesktopWindow()), 0, 0, ClientWidth, ClientHeight, 0, 0, 0),
        0);
    EXPECT_FALSE(surface.Open);
}

} // namespace
