// LayerContract.h: what the platform layers' windows and surfaces promise, as tables of cases. Each layer's
// test runs them through the seams it supplies: how its system delivers a user's close request or click,
// and what its window shows. (The browser's poll takes events that the page has serviced already, so it
// runs the surface's table alone.)
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "display/Colour.h"
#include "display/DisplayWindow.h"
#include "display/Platform.h"
#include "display/ScreenSurface.h"

inline constexpr int ContractClientWidth = 640;
inline constexpr int ContractClientHeight = 480;

struct LayerSeams {
    // Queues the system's close request for the window, as its close box makes it.
    std::function<void(WindowHandle)> RequestClose;
    // Queues a click of the left mouse button in the client area.
    std::function<void(WindowHandle)> Click;
    // Whether the system still holds the window.
    std::function<bool(WindowHandle)> Exists;
    // What the window's client area shows, row by row; empty when it cannot be read.
    std::function<std::vector<Colour>(const ScreenSurface&)> ClientPicture;
};

inline WindowHandle OpenContractWindow(DisplayWindow& window)
{
    return CreateDisplayWindow(window, 0, 0, 0, ContractClientWidth, ContractClientHeight, "Langton's loops",
                               DisplayWindowStyle);
}

// Polls until nothing is pending, twice in a row (a system may post more meanwhile).
inline void TakeEverything(DisplayWindow& window)
{
    for (int polls = 0, idle = 0; polls < 10000 && idle < 2; ++polls)
        idle = PollWindowEvent(window) == 0 ? idle + 1 : 0;
}

inline bool IsWindowEvent(std::int32_t code)
{
    return code == CloseWindowEvent || (code >= WindowActivatedEvent && code <= WindowClickedEvent);
}

// The polls up to and including the first that returns CloseWindowEvent, at most limit of them.
inline std::vector<std::int32_t> PollUntilClosed(DisplayWindow& window, int limit)
{
    std::vector<std::int32_t> reported;
    while (static_cast<int>(reported.size()) < limit) {
        reported.push_back(PollWindowEvent(window));
        if (reported.back() == CloseWindowEvent)
            break;
    }
    return reported;
}

struct WindowCase {
    const char* Name;
    // Runs with the screen system ready and the window open, the events of its opening taken.
    void (*Check)(DisplayWindow& window, WindowHandle handle, const LayerSeams& seams);
};

inline const std::vector<WindowCase> WindowCases = {
    { "HandleByItsNumberAndOneWindowAtATime",
      [](DisplayWindow& window, WindowHandle handle, const LayerSeams&) {
          EXPECT_EQ(DisplayWindowHandle(window, 0), handle);
          EXPECT_EQ(DisplayWindowHandle(window, 1), nullptr);
          DisplayWindow second;
          EXPECT_EQ(OpenContractWindow(window), nullptr) << "while it is open";
          EXPECT_EQ(CreateDisplayWindow(second, -1, 0, 0, 640, 480, "Langton's loops", DisplayWindowStyle),
                    nullptr);
          EXPECT_EQ(DisplayWindowHandle(window, 0), handle);
      } },
    { "PollWithNothingPendingGivesZero",
      [](DisplayWindow& window, WindowHandle, const LayerSeams&) {
          EXPECT_EQ(PollWindowEvent(window), 0);
          EXPECT_EQ(PollWindowEvent(window), 0);
      } },
    // The poll that services a close request reports something else; the window stays, and
    // CloseWindowEvent follows.
    { "CloseRequestIsReportedByALaterPoll",
      [](DisplayWindow& window, WindowHandle handle, const LayerSeams& seams) {
          seams.RequestClose(handle);
          const std::vector<std::int32_t> reported = PollUntilClosed(window, 8);
          ASSERT_EQ(reported.back(), CloseWindowEvent);
          ASSERT_GE(reported.size(), 2u);
          EXPECT_FALSE(IsWindowEvent(reported.front())) << "the servicing poll";
          for (std::size_t i = 0; i + 1 < reported.size(); ++i)
              EXPECT_NE(reported[i], 0) << "poll " << i;
          EXPECT_TRUE(seams.Exists(handle));
          TakeEverything(window);
          EXPECT_EQ(PollWindowEvent(window), 0);
      } },
    // One system event per poll; what it raises comes out at the next polls, oldest first.
    { "RaisedEventsComeOutLaterOldestFirst",
      [](DisplayWindow& window, WindowHandle handle, const LayerSeams& seams) {
          seams.RequestClose(handle);
          seams.Click(handle);
          std::vector<std::int32_t> raised;
          bool servicedFirst = true;
          for (int poll = 0; poll < 40; ++poll) {
              const std::int32_t code = PollWindowEvent(window);
              if (IsWindowEvent(code))
                  raised.push_back(code);
              else if (raised.empty() && code == 0)
                  servicedFirst = false;
          }
          EXPECT_TRUE(servicedFirst) << "nothing pending before the close request was raised";
          EXPECT_EQ(raised, (std::vector<std::int32_t> { CloseWindowEvent, WindowClickedEvent }));
      } },
    { "ReleaseDropsTheWindowAndTheEventsWaitingForIt",
      [](DisplayWindow& window, WindowHandle handle, const LayerSeams& seams) {
          seams.RequestClose(handle);
          seams.Click(handle);
          const std::int32_t servicing = PollWindowEvent(window); // CloseWindowEvent now waits
          ASSERT_FALSE(IsWindowEvent(servicing));
          ASSERT_NE(servicing, 0);
          ReleaseWindows(window);
          EXPECT_EQ(window.Handle, nullptr);
          EXPECT_EQ(DisplayWindowHandle(window, 0), nullptr);
          EXPECT_FALSE(seams.Exists(handle));
          for (int i = 0; i < 20; ++i)
              ASSERT_NE(PollWindowEvent(window), CloseWindowEvent);
          ReleaseWindows(window); // nothing left to release
          EXPECT_NE(OpenContractWindow(window), nullptr) << "a new one can be made";
      } },
    { "NeedsTheScreenSystem",
      [](DisplayWindow& window, WindowHandle, const LayerSeams&) {
          ReleaseWindows(window);
          ReleaseScreenSystem();
          EXPECT_FALSE(IsScreenSystemReady());
          EXPECT_EQ(OpenContractWindow(window), nullptr);
          EXPECT_EQ(DisplayWindowHandle(window, 0), nullptr);
          EXPECT_EQ(PollWindowEvent(window), 0);
          ASSERT_NE(InitScreenSystem(), 0);
          EXPECT_NE(OpenContractWindow(window), nullptr) << "once it is back";
      } },
};

// Where OpenScreenInWindow puts the surface: x and y place it, and with autoStretch it covers the client
// area less x, y and the offsets. The driver sets none of them, so only these cases show what they do.
struct PlacementCase {
    const char* Name;
    int X, Y, Width, Height, AutoStretch, RightOffset, BottomOffset;
    int Left, Top, Right, Bottom; // where the window shows it
};

inline const std::vector<PlacementCase> PlacementCases = {
    { "AtTheCorner", 0, 0, 640, 480, 0, 0, 0, 0, 0, 640, 480 },
    { "PlacedInside", 10, 20, 320, 240, 0, 0, 0, 10, 20, 330, 260 },
    { "StretchedLessTheMargins", 10, 20, 320, 240, 1, 30, 40, 10, 20, 610, 440 },
};

// Opens a surface as the case says, fills it with one colour and presents it: the window shows that colour
// in the case's rectangle, and only there.
inline void CheckPlacement(const PlacementCase& placement, DisplayWindow& window, WindowHandle handle,
                           ScreenSurface& surface, const LayerSeams& seams)
{
    constexpr Colour Amber = MakeColour(0xFF, 0xC0, 0x10);
    ASSERT_NE(OpenScreenInWindow(surface, handle, placement.X, placement.Y, placement.Width, placement.Height,
                                 placement.AutoStretch, placement.RightOffset, placement.BottomOffset),
              0);
    TakeEverything(window);
    ASSERT_NE(BeginScreenDrawing(surface), 0);
    FillBox(surface, 0, 0, surface.Width, surface.Height, Amber);
    EndScreenDrawing(surface);
    ASSERT_NE(PresentFrame(surface), 0);
    ASSERT_TRUE(surface.Active);
    // What was shown is forgotten: the next present sends only what is drawn after this one.
    EXPECT_TRUE(std::all_of(surface.ChangedTiles.begin(), surface.ChangedTiles.end(),
                            [](std::uint8_t rows) { return rows == 0; }))
        << "a present left changes noted";
    const std::vector<Colour> picture = seams.ClientPicture(surface);
    ASSERT_EQ(picture.size(), std::size_t { ContractClientWidth } * ContractClientHeight);
    int misplaced = 0;
    for (int y = 0; y < ContractClientHeight; ++y) {
        for (int x = 0; x < ContractClientWidth; ++x) {
            const bool inside
                = x >= placement.Left && x < placement.Right && y >= placement.Top && y < placement.Bottom;
            const Colour shown
                = picture[static_cast<std::size_t>(y) * ContractClientWidth + static_cast<std::size_t>(x)];
            if ((shown == Amber) != inside && misplaced++ < 5)
                ADD_FAILURE() << "pixel " << x << ", " << y << (inside ? " lacks" : " shows")
                              << " the surface";
        }
    }
    EXPECT_EQ(misplaced, 0);
}

inline void PrintTo(const WindowCase& windowCase, std::ostream* out) { *out << windowCase.Name; }
inline void PrintTo(const PlacementCase& placement, std::ostream* out) { *out << placement.Name; }
