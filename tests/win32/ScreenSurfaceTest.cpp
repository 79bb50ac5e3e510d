#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "BoxCases.h"
#include "Win32Window.h"
#include "automaton/ProgramDriver.h"

namespace {

using Win32ScreenTest = Win32WindowTest;

// Every channel different, so that a swap of red and blue shows.
constexpr Colour Amber = MakeColour(0xFF, 0xC0, 0x10);
constexpr Colour Teal = MakeColour(0x00, 0x80, 0xF0);

Colour At(const std::vector<Colour>& picture, int x, int y)
{
    return picture[static_cast<std::size_t>(y) * ClientWidth + static_cast<std::size_t>(x)];
}

// The boxes land where they should, clipped at the back buffer's edges, and reach the window
// with their colours as they are.
TEST_F(Win32ScreenTest, FilledBoxesReachTheWindowInPlaceAndClipped)
{
    HWND handle = OpenWindow();
    for (const BoxCase& box : BoxCases) {
        SCOPED_TRACE(box.Name);
        ASSERT_TRUE(OpenSurface(handle)); // a new surface is black
        ASSERT_NE(BeginScreenDrawing(surface), 0);
        FillBox(surface, box.X, box.Y, box.Width, box.Height, Amber);
        EndScreenDrawing(surface);
        EXPECT_NE(PresentFrame(surface), 0);
        const std::vector<Colour> picture = WindowPicture(handle);
        ASSERT_FALSE(picture.empty());
        for (int y = 0; y < ClientHeight; ++y)
            for (int x = 0; x < ClientWidth; ++x)
                ASSERT_EQ(At(picture, x, y), box.Coloured.count({ x, y }) ? Amber : 0u)
                    << "pixel " << x << ", " << y;
    }
}

TEST_F(Win32ScreenTest, PresentingAgainOrRepaintingShowsTheSameFrame)
{
    HWND handle = OpenWindow();
    ASSERT_TRUE(OpenSurface(handle));
    ASSERT_NE(BeginScreenDrawing(surface), 0);
    FillBox(surface, 10, 20, 2, 2, Amber);
    FillBox(surface, 300, 200, 2, 2, Teal);
    EndScreenDrawing(surface);
    ASSERT_NE(PresentFrame(surface), 0);
    const std::vector<Colour> first = WindowPicture(handle);
    ASSERT_EQ(At(first, 301, 201), Teal);

    ASSERT_NE(PresentFrame(surface), 0);
    EXPECT_EQ(WindowPicture(handle), first);

    // The system's repaint: the hooked window presents the last frame again and erases nothing.
    const std::uint64_t presented = surface.PresentedFrames;
    ASSERT_TRUE(RedrawWindow(handle, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE));
    TakeEverything();
    EXPECT_GT(surface.PresentedFrames, presented);
    EXPECT_EQ(WindowPicture(handle), first);
}

// Frame after frame of scattered changes, the window shows the back buffer exactly.
TEST_F(Win32ScreenTest, EveryFrameShowsTheBackBuffer)
{
    HWND handle = OpenWindow();
    ASSERT_TRUE(OpenSurface(handle));
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % bound);
    };
    for (int frame = 0; frame < 12; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_NE(BeginScreenDrawing(surface), 0);
        for (int box = 0; box < 60; ++box)
            FillBox(surface, 2 * next(321), 2 * next(240), 2, 2, next(3) == 0 ? Amber : next(2) ? Teal : 0u);
        EndScreenDrawing(surface);
        ASSERT_NE(PresentFrame(surface), 0);
        ASSERT_EQ(WindowPicture(handle), surface.BackBuffer);
    }
}

TEST_F(Win32ScreenTest, ClosingUnhooksTheWindowAndItsBackgroundComesBack)
{
    HWND handle = OpenWindow();
    const LONG_PTR ownHandler = GetWindowLongPtrW(handle, GWLP_WNDPROC);
    ASSERT_TRUE(OpenSurface(handle));
    EXPECT_NE(GetWindowLongPtrW(handle, GWLP_WNDPROC), ownHandler);
    ASSERT_TRUE(OpenSurface(handle)); // replaces the first, hooks once
    ASSERT_TRUE(PostMessageW(handle, WM_CLOSE, 0, 0));
    EXPECT_EQ(PollUntilClosed(window, 4).back(), CloseWindowEvent); // the window's handler still runs

    CloseScreenSurface(surface);
    EXPECT_FALSE(surface.Open);
    EXPECT_EQ(GetWindowLongPtrW(handle, GWLP_WNDPROC), ownHandler);
    TakeEverything();
    const Colour buttonFace = static_cast<Colour>(GetSysColor(COLOR_BTNFACE));
    const std::vector<Colour> picture = WindowPicture(handle);
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(At(picture, 0, 0), buttonFace);
    EXPECT_EQ(At(picture, 639, 479), buttonFace);
    CloseScreenSurface(surface); // nothing left to close
}

TEST_F(Win32ScreenTest, OpeningNeedsAWindowOfThisProgram)
{
    EXPECT_EQ(OpenScreenInWindow(surface, nullptr, 0, 0, ClientWidth, ClientHeight, 0, 0, 0), 0);
    // The desktop's window belongs to the system: its messages cannot be hooked from here.
    EXPECT_EQ(
        OpenScreenInWindow(surface, HandleOf(GetDesktopWindow()), 0, 0, ClientWidth, ClientHeight, 0, 0, 0),
        0);
    EXPECT_FALSE(surface.Open);
    EXPECT_EQ(BeginScreenDrawing(surface), 0);
    EXPECT_NE(PresentFrame(surface), 0);
}

TEST_F(Win32ScreenTest, ASecondInitLeavesTheOpenSurfaceAsItIs)
{
    HWND handle = OpenWindow();
    ASSERT_TRUE(OpenSurface(handle));
    ASSERT_NE(BeginScreenDrawing(surface), 0);
    FillBox(surface, 0, 0, 2, 2, Teal);
    EndScreenDrawing(surface);
    EXPECT_NE(InitScreenSystem(), 0);
    EXPECT_TRUE(surface.Open);
    EXPECT_TRUE(surface.Active);
    ASSERT_NE(PresentFrame(surface), 0);
    EXPECT_EQ(At(WindowPicture(handle), 1, 1), Teal);
}

// The real program: a close request posted once start-up's messages are through is followed by
// exactly one more generation; then the surface and the window go, and the result is 0.
TEST(Win32WindowProgram, CloseRequestEndsTheLoopAfterOneMoreGeneration)
{
    HWND programWindow = nullptr;
    bool requested = false;
    int iterationsAfterRequest = -1;
    std::vector<std::int32_t> pollsAfterRequest;
    EXPECT_EQ(RunProgram([&](const LoopReport& report) {
                  if (report.Step == LoopStep::Presented && report.Surface.Window) {
                      programWindow = HwndOf(report.Surface.Window);
                      EXPECT_EQ(report.Surface.PresentedFrames > 0, true);
                  }
                  if (report.Step != LoopStep::Polled)
                      return;
                  if (requested) {
                      pollsAfterRequest.push_back(report.PollResult);
                      ++iterationsAfterRequest;
                  } else if (report.PollResult == 0) {
                      requested = PostMessageW(HwndOf(report.Window.Handle), WM_CLOSE, 0, 0);
                      iterationsAfterRequest = 0;
                  }
              }),
              0);
    ASSERT_TRUE(requested);
    ASSERT_EQ(pollsAfterRequest.size(), 2u);
    EXPECT_EQ(pollsAfterRequest[0], WM_CLOSE);
    EXPECT_EQ(pollsAfterRequest[1], CloseWindowEvent);
    EXPECT_FALSE(IsWindow(programWindow));
    EXPECT_FALSE(IsScreenSystemReady());
}

} // namespace
