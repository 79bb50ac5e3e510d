// LayerContract.h: what every platform layer promises, its windows, its surfaces and the driver's loop over
// them, as tables of cases; the one place each shared promise is written. Each layer's test runs the tables
// through the seams it supplies: how its system delivers a user's close request, a click or a repaint, what
// its window shows, and how it can be made to refuse. A case that needs a seam a layer lacks is left out of
// that layer's run (the browser's page services its events itself and presents only in a browser, so under
// node it runs the surface cases that do not present).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "BoxCases.h"
#include "DriverSteps.h"
#include "SurfacePixels.h"
#include "automaton/ProgramDriver.h"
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
    // What the window's client area shows, row by row; empty when it cannot be read. Null where the layer
    // cannot present under test: the cases that present are left out.
    std::function<std::vector<Colour>(WindowHandle)> ClientPicture;
    // Has the system ask the window to repaint its client area (uncovered, say); the polls that follow
    // service it. Null where the system never asks.
    std::function<void(WindowHandle)> Repaint;
    // What the client area shows where no surface lies; null where the layer leaves it to the system.
    std::function<Colour()> Background;
    // While set, InitScreenSystem fails, or opening a surface does; null where a layer cannot be made to.
    std::function<void(bool)> RefuseScreenSystem;
    std::function<void(bool)> RefuseSurfaces;
    // Whether everything the screen system took is given back.
    std::function<bool()> SystemReleased;
};

// What a case needs of the seams beyond the window's close request and existence.
enum ContractNeeds : unsigned {
    NeedsNothing = 0,
    NeedsPicture = 1,
    NeedsRepaint = 2,
    NeedsBackground = 4,
    NeedsScreenSystemRefusal = 8,
    NeedsSurfaceRefusal = 16,
};

inline bool SeamsMeet(const LayerSeams& seams, unsigned needs)
{
    return (!(needs & NeedsPicture) || seams.ClientPicture) && (!(needs & NeedsRepaint) || seams.Repaint)
        && (!(needs & NeedsBackground) || seams.Background)
        && (!(needs & NeedsScreenSystemRefusal) || seams.RefuseScreenSystem)
        && (!(needs & NeedsSurfaceRefusal) || seams.RefuseSurfaces);
}

// The cases of a table whose needs the layer's seams meet.
template <typename Case> std::vector<Case> CasesFor(const std::vector<Case>& cases, const LayerSeams& seams)
{
    std::vector<Case> met;
    std::copy_if(cases.begin(), cases.end(), std::back_inserter(met),
                 [&](const Case& row) { return SeamsMeet(seams, row.Needs); });
    return met;
}

template <typename Case> std::string CaseName(const testing::TestParamInfo<Case>& param)
{
    return param.param.Name;
}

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
    unsigned Needs = NeedsNothing;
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
    unsigned Needs = NeedsPicture;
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
    EXPECT_TRUE(std::all_of(surface.ChangedTiles.begin(), surface.ChangedTiles.end(), [](std::uint8_t rows) {
        return rows == 0;
    })) << "a present left changes noted";
    const std::vector<Colour> picture = seams.ClientPicture(handle);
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

// Every channel different, so that a swap of red and blue shows.
inline constexpr Colour ContractAmber = MakeColour(0xFF, 0xC0, 0x10);
inline constexpr Colour ContractTeal = MakeColour(0x00, 0x80, 0xF0);

inline bool NoChangesNoted(const ScreenSurface& surface)
{
    return std::all_of(surface.ChangedTiles.begin(), surface.ChangedTiles.end(),
                       [](std::uint8_t rows) { return rows == 0; });
}

inline bool OpenWholeSurface(ScreenSurface& surface, WindowHandle handle)
{
    return OpenScreenInWindow(surface, handle, 0, 0, ContractClientWidth, ContractClientHeight, 0, 0, 0) != 0;
}

// Presents, and holds the window to the whole back buffer; what was shown is forgotten, so that the next
// present sends only what is drawn after it.
inline void PresentAndCompare(DisplayWindow& window, ScreenSurface& surface, const LayerSeams& seams)
{
    const std::uint64_t before = surface.PresentedFrames;
    ASSERT_NE(PresentFrame(surface), 0);
    ASSERT_TRUE(surface.Active);
    EXPECT_EQ(surface.PresentedFrames, before + 1);
    EXPECT_TRUE(NoChangesNoted(surface)) << "a present left changes noted";
    TakeEverything(window); // a system may repaint meanwhile: that must show the same
    ASSERT_EQ(seams.ClientPicture(surface.Window), surface.BackBuffer);
}

struct SurfaceCase {
    const char* Name;
    unsigned Needs;
    // Runs with the screen system ready and the window open, the events of its opening taken, and the
    // surface not yet open; it is closed after.
    void (*Check)(DisplayWindow& window, WindowHandle handle, ScreenSurface& surface,
                  const LayerSeams& seams);
};

inline const std::vector<SurfaceCase> SurfaceCases = {
    { "OpensBlackAndActiveAndReopensBlack", NeedsNothing,
      [](DisplayWindow& window, WindowHandle handle, ScreenSurface& surface, const LayerSeams& seams) {
          ASSERT_TRUE(OpenWholeSurface(surface, handle));
          EXPECT_TRUE(surface.Open && surface.Active);
          EXPECT_EQ(surface.Window, handle);
          EXPECT_EQ(surface.Width, ContractClientWidth);
          EXPECT_EQ(surface.Height, ContractClientHeight);
          EXPECT_TRUE(AllBlack(surface));
          ASSERT_NE(BeginScreenDrawing(surface), 0);
          FillBox(surface, 10, 20, 2, 2, ContractAmber);
          EndScreenDrawing(surface);
          if (seams.ClientPicture) {
              EXPECT_GT(surface.RefreshPeriodSeconds, 0.0);
              ASSERT_NO_FATAL_FAILURE(PresentAndCompare(window, surface, seams));
          }
          ASSERT_TRUE(OpenWholeSurface(surface, handle)) << "opening again replaces the surface";
          EXPECT_TRUE(surface.Open && surface.Active);
          EXPECT_TRUE(AllBlack(surface));
          if (seams.ClientPicture) {
              ASSERT_NO_FATAL_FAILURE(PresentAndCompare(window, surface, seams));
          }
      } },
    // A failed opening leaves no surface, not even the one open before, whose device is given back: a
    // system that lets a window have one device at a time opens the next.
    { "OpeningNeedsAWindowAndASize", NeedsNothing,
      [](DisplayWindow&, WindowHandle handle, ScreenSurface& surface, const LayerSeams&) {
          ASSERT_TRUE(OpenWholeSurface(surface, handle));
          const struct {
              const char* Name;
              WindowHandle Window;
              int Width, Height;
          } refused[] = {
              { "no window", nullptr, ContractClientWidth, ContractClientHeight },
              { "no width", handle, 0, ContractClientHeight },
              { "a negative height", handle, ContractClientWidth, -1 },
          };
          for (const auto& row : refused) {
              SCOPED_TRACE(row.Name);
              EXPECT_EQ(OpenScreenInWindow(surface, row.Window, 0, 0, row.Width, row.Height, 0, 0, 0), 0);
              EXPECT_FALSE(surface.Open);
              EXPECT_EQ(surface.Device, nullptr);
              EXPECT_EQ(BeginScreenDrawing(surface), 0);
              EXPECT_NE(PresentFrame(surface), 0) << "presenting no surface does nothing";
              ASSERT_TRUE(OpenWholeSurface(surface, handle));
          }
      } },
    { "RefusedDeviceLeavesNoSurface", NeedsSurfaceRefusal,
      [](DisplayWindow&, WindowHandle handle, ScreenSurface& surface, const LayerSeams& seams) {
          seams.RefuseSurfaces(true);
          EXPECT_FALSE(OpenWholeSurface(surface, handle));
          EXPECT_FALSE(surface.Open);
          EXPECT_EQ(BeginScreenDrawing(surface), 0);
          seams.RefuseSurfaces(false);
          EXPECT_TRUE(OpenWholeSurface(surface, handle));
      } },
    // Only what changed travels (on most layers); frame after frame of scattered boxes, over the edges and at
    // odd places, a repaint among them, and a frame with nothing drawn, the window shows the whole back
    // buffer.
    { "EveryPresentShowsTheBackBuffer", NeedsPicture,
      [](DisplayWindow& window, WindowHandle handle, ScreenSurface& surface, const LayerSeams& seams) {
          ASSERT_TRUE(OpenWholeSurface(surface, handle));
          TakeEverything(window);
          std::uint32_t random = 12345;
          const auto next = [&random](int bound) {
              random = random * 1103515245u + 12345u;
              return static_cast<int>((random >> 8) % static_cast<std::uint32_t>(bound));
          };
          const auto anyColour = [&next] {
              return MakeColour(static_cast<std::uint32_t>(next(256)), static_cast<std::uint32_t>(next(256)),
                                static_cast<std::uint32_t>(next(256)));
          };
          for (int frame = 0; frame < 12; ++frame) {
              SCOPED_TRACE(frame);
              ASSERT_NE(BeginScreenDrawing(surface), 0);
              const int boxes = frame == 4 ? 0 : frame * 5;
              for (int box = 0; box < boxes; ++box)
                  FillBox(surface, next(ContractClientWidth + 8) - 4, next(ContractClientHeight + 8) - 4,
                          1 + next(30), 1 + next(30), anyColour());
              for (int box = 0; box < boxes; ++box) // cell boxes, at even places and odd ones
                  FillBox(surface, next(ContractClientWidth + 2) - 1, next(ContractClientHeight + 2) - 1, 2,
                          2, anyColour());
              EndScreenDrawing(surface);
              ASSERT_NO_FATAL_FAILURE(PresentAndCompare(window, surface, seams));
              if (frame == 6 && seams.Repaint)
                  seams.Repaint(handle);
          }
      } },
    // Each box on a new surface, which is black; drawn twice, so that the second present sends the box alone.
    { "BoxesReachTheWindowInPlaceAndClipped", NeedsPicture,
      [](DisplayWindow& window, WindowHandle handle, ScreenSurface& surface, const LayerSeams& seams) {
          for (const BoxCase& box : BoxCases) {
              SCOPED_TRACE(box.Name);
              ASSERT_TRUE(OpenWholeSurface(surface, handle));
              TakeEverything(window);
              for (const Colour colour : { ContractAmber, ContractTeal }) {
                  ASSERT_NE(BeginScreenDrawing(surface), 0);
                  FillBox(surface, box.X, box.Y, box.Width, box.Height, colour);
                  EndScreenDrawing(surface);
                  ASSERT_NE(PresentFrame(surface), 0);
              }
              const std::vector<Colour> picture = seams.ClientPicture(handle);
              ASSERT_EQ(picture.size(), std::size_t { ContractClientWidth } * ContractClientHeight);
              for (int y = 0; y < ContractClientHeight; ++y)
                  for (int x = 0; x < ContractClientWidth; ++x)
                      ASSERT_EQ(picture[static_cast<std::size_t>(y) * ContractClientWidth
                                        + static_cast<std::size_t>(x)],
                                box.Coloured.count({ x, y }) ? ContractTeal : 0u)
                          << "pixel " << x << ", " << y;
          }
      } },
    // The system's repaint presents the last frame again, whole, whatever it erased.
    { "RepaintShowsTheLastFrame", NeedsPicture | NeedsRepaint,
      [](DisplayWindow& window, WindowHandle handle, ScreenSurface& surface, const LayerSeams& seams) {
          ASSERT_TRUE(OpenWholeSurface(surface, handle));
          ASSERT_NE(BeginScreenDrawing(surface), 0);
          FillBox(surface, 10, 20, 2, 2, ContractAmber);
          FillBox(surface, 300, 200, 2, 2, ContractTeal);
          EndScreenDrawing(surface);
          ASSERT_NO_FATAL_FAILURE(PresentAndCompare(window, surface, seams));
          const std::vector<Colour> shown = seams.ClientPicture(handle);
          const std::uint64_t presented = surface.PresentedFrames;
          seams.Repaint(handle);
          TakeEverything(window);
          EXPECT_GT(surface.PresentedFrames, presented);
          EXPECT_EQ(seams.ClientPicture(handle), shown);
      } },
    { "ClosingGivesTheBackgroundBack", NeedsPicture | NeedsBackground,
      [](DisplayWindow& window, WindowHandle handle, ScreenSurface& surface, const LayerSeams& seams) {
          ASSERT_TRUE(OpenWholeSurface(surface, handle));
          ASSERT_NO_FATAL_FAILURE(PresentAndCompare(window, surface, seams));
          CloseScreenSurface(surface);
          EXPECT_FALSE(surface.Open);
          TakeEverything(window);
          const std::vector<Colour> picture = seams.ClientPicture(handle);
          ASSERT_EQ(picture.size(), std::size_t { ContractClientWidth } * ContractClientHeight);
          const Colour background = seams.Background();
          EXPECT_EQ(std::count(picture.begin(), picture.end(), background), std::ptrdiff_t(picture.size()));
          CloseScreenSurface(surface); // nothing left to close
      } },
    // A closed surface no longer hears the window: a repaint after it went presents nothing of it (under the
    // sanitizers a hook left behind shows as a use after free), and the window takes a new surface.
    { "ClosedSurfaceNoLongerHearsTheWindow", NeedsRepaint,
      [](DisplayWindow& window, WindowHandle handle, ScreenSurface& surface, const LayerSeams& seams) {
          auto gone = std::make_unique<ScreenSurface>();
          ASSERT_TRUE(OpenWholeSurface(*gone, handle));
          CloseScreenSurface(*gone);
          gone.reset();
          seams.Repaint(handle);
          TakeEverything(window);
          if (seams.ClientPicture && seams.Background) {
              const std::vector<Colour> picture = seams.ClientPicture(handle);
              EXPECT_EQ(std::count(picture.begin(), picture.end(), seams.Background()),
                        std::ptrdiff_t(picture.size()));
          }
          EXPECT_TRUE(OpenWholeSurface(surface, handle));
      } },
    // A second InitScreenSystem returns non-zero and leaves the window, its events and its surface as they
    // are.
    { "SecondInitDisturbsNothing", NeedsNothing,
      [](DisplayWindow& window, WindowHandle handle, ScreenSurface& surface, const LayerSeams& seams) {
          ASSERT_TRUE(OpenWholeSurface(surface, handle));
          TakeEverything(window);
          ASSERT_NE(BeginScreenDrawing(surface), 0);
          FillBox(surface, 0, 0, 2, 2, ContractTeal);
          EndScreenDrawing(surface);
          seams.RequestClose(handle);
          EXPECT_NE(InitScreenSystem(), 0);
          EXPECT_TRUE(IsScreenSystemReady());
          EXPECT_TRUE(surface.Open && surface.Active);
          EXPECT_TRUE(seams.Exists(handle));
          EXPECT_EQ(DisplayWindowHandle(window, 0), handle);
          if (seams.ClientPicture) {
              ASSERT_NE(PresentFrame(surface), 0);
              EXPECT_EQ(seams.ClientPicture(handle), surface.BackBuffer);
          }
          EXPECT_EQ(PollUntilClosed(window, 8).back(), CloseWindowEvent)
              << "the close request is still there";
      } },
};

// The driver over the layer: RunProgram opens and releases everything itself, so these cases run with
// nothing open.
struct DriverCase {
    const char* Name;
    unsigned Needs;
    void (*Check)(const LayerSeams& seams);
};

// Runs the real program; once a poll finds nothing pending after some generations (or after many, should
// the system never fall quiet), makes the close request and runs on to the end. The request is made after
// a poll: the next poll services it, and one more generation follows, whose poll reports the close.
inline void CheckCloseEndsTheLoop(const LayerSeams& seams, const std::function<void(WindowHandle)>& request)
{
    std::vector<Observed> observed;
    std::size_t requestedAfter = 0;
    WindowHandle programWindow = nullptr;
    EXPECT_EQ(RunProgram([&](const LoopReport& report) {
                  observed.push_back({ report.Step, report.PollResult, report.Surface.PresentedFrames });
                  const bool idle = report.Step == LoopStep::Polled && report.PollResult == 0;
                  if (requestedAfter == 0 && observed.size() >= 40 && (idle || observed.size() > 40000)) {
                      requestedAfter = observed.size();
                      programWindow = report.Window.Handle;
                      request(programWindow);
                  }
              }),
              0);
    ASSERT_GT(requestedAfter, 0u);
    ASSERT_NO_FATAL_FAILURE(ExpectWholeIterationsInOrder(observed));
    ASSERT_EQ(observed.size(), requestedAfter + 8) << "two iterations after the request, and no more";
    const Observed& servicing = observed[requestedAfter + 3];
    EXPECT_NE(servicing.PollResult, 0);
    EXPECT_NE(servicing.PollResult, CloseWindowEvent);
    EXPECT_EQ(observed.back().PollResult, CloseWindowEvent);
    EXPECT_GT(observed.back().PresentedFrames, servicing.PresentedFrames) << "the last generation was shown";
    for (std::size_t index = 3; index + 1 < observed.size(); index += 4)
        EXPECT_NE(observed[index].PollResult, CloseWindowEvent) << "poll " << index / 4;
    EXPECT_FALSE(seams.Exists(programWindow)) << "the window went with the program";
    EXPECT_FALSE(IsScreenSystemReady());
    EXPECT_TRUE(seams.SystemReleased());
}

// The loop never runs without what it draws in, and the program still ends with 0, everything given back.
inline void CheckLoopNeverRuns(const LayerSeams& seams, const std::function<void(bool)>& refuse)
{
    refuse(true);
    int iterations = 0;
    EXPECT_EQ(RunProgram([&](const LoopReport&) { ++iterations; }), 0);
    refuse(false);
    EXPECT_EQ(iterations, 0);
    EXPECT_FALSE(IsScreenSystemReady());
    EXPECT_TRUE(seams.SystemReleased());
}

inline const std::vector<DriverCase> DriverCases = {
    { "CloseRequestEndsTheLoopAfterOneMoreGeneration", NeedsNothing,
      [](const LayerSeams& seams) { CheckCloseEndsTheLoop(seams, seams.RequestClose); } },
    { "WithoutAScreenSystemTheLoopNeverRuns", NeedsScreenSystemRefusal,
      [](const LayerSeams& seams) { CheckLoopNeverRuns(seams, seams.RefuseScreenSystem); } },
    { "WithoutASurfaceTheLoopNeverRuns", NeedsSurfaceRefusal,
      [](const LayerSeams& seams) { CheckLoopNeverRuns(seams, seams.RefuseSurfaces); } },
    { "OpenDisplayIsAllOrNothingAndShutDownUndoesIt", NeedsNothing,
      [](const LayerSeams& seams) {
          DisplayWindow window;
          ScreenSurface surface;
          ASSERT_TRUE(OpenDisplay(window, surface));
          ExpectDisplayOpened(window, surface);
          const WindowHandle handle = surface.Window;
          ShutDown(window, surface);
          EXPECT_FALSE(surface.Open);
          EXPECT_EQ(window.Handle, nullptr);
          EXPECT_FALSE(seams.Exists(handle));
          EXPECT_FALSE(IsScreenSystemReady());
          EXPECT_TRUE(seams.SystemReleased());
          if (!seams.RefuseSurfaces)
              return;
          seams.RefuseSurfaces(true);
          EXPECT_FALSE(OpenDisplay(window, surface)) << "a window without its surface";
          seams.RefuseSurfaces(false);
          ShutDown(window, surface);
          EXPECT_EQ(window.Handle, nullptr);
          EXPECT_FALSE(IsScreenSystemReady());
          EXPECT_TRUE(seams.SystemReleased());
      } },
};

inline void PrintTo(const WindowCase& row, std::ostream* out) { *out << row.Name; }
inline void PrintTo(const PlacementCase& row, std::ostream* out) { *out << row.Name; }
inline void PrintTo(const SurfaceCase& row, std::ostream* out) { *out << row.Name; }
inline void PrintTo(const DriverCase& row, std::ostream* out) { *out << row.Name; }
