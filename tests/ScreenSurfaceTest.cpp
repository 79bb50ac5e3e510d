// The back buffer every platform layer shares, off screen: its drawing, its notes of what changed and the
// walk over them that each layer presents by.
#include <gtest/gtest.h>

#include <vector>

#include "BoxCases.h"
#include "SurfacePixels.h"
#include "display/ChangedTiles.h"
#include "display/Platform.h"
#include "display/ScreenSurface.h"

namespace {

constexpr int Width = BoxCaseWidth;
constexpr int Height = BoxCaseHeight;
constexpr Colour Red = MakeColour(255, 0, 0);
constexpr Colour Cyan = MakeColour(0, 255, 255);

// The second box covers columns 638 and 639. A failed ASSERT here returns only from this helper,
// not from the test that called it.
void DrawSomething(ScreenSurface& surface)
{
    ASSERT_NE(BeginScreenDrawing(surface), 0);
    FillBox(surface, 10, 20, 2, 2, Red);
    FillBox(surface, 638, 400, 2, 2, Cyan);
    EndScreenDrawing(surface);
}

TEST(ScreenSurface, FillBoxColoursExactlyItsPixelsInsideTheBackBuffer)
{
    for (const BoxCase& box : BoxCases) {
        SCOPED_TRACE(box.Name);
        // Each box gets a surface of its own, so pixels from an earlier case cannot hide a missing
        // one.
        ScreenSurface surface;
        ASSERT_NE(OpenOffscreenSurface(surface, Width, Height), 0);
        ASSERT_NE(BeginScreenDrawing(surface), 0);
        FillBox(surface, box.X, box.Y, box.Width, box.Height, Red);
        EndScreenDrawing(surface);
        // The whole buffer is compared, not just the box, so a pixel written outside it, or
        // wrapped into another row, fails too.
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                const Colour expected = box.Coloured.count({ x, y }) ? Red : 0;
                ASSERT_EQ(PixelAt(surface, x, y), expected) << "pixel " << x << ", " << y;
            }
        }
    }
}

TEST(ScreenSurface, DrawingNeedsAnOpenDrawingContext)
{
    ScreenSurface surface;
    EXPECT_EQ(BeginScreenDrawing(surface), 0); // no surface yet
    // With no surface there is no buffer to draw in, and the fill must not create one.
    FillBox(surface, 0, 0, 2, 2, Red);
    EndScreenDrawing(surface);
    EXPECT_TRUE(surface.BackBuffer.empty());

    ASSERT_NE(OpenOffscreenSurface(surface, Width, Height), 0);
    // None of the fills in this part falls between a Begin and its End, so the buffer must still
    // be black at the end.
    FillBox(surface, 0, 0, 2, 2, Red); // before the context opens
    ASSERT_NE(BeginScreenDrawing(surface), 0);
    EndScreenDrawing(surface);
    EndScreenDrawing(surface);         // with none open
    FillBox(surface, 4, 4, 2, 2, Red); // after it closed
    EXPECT_TRUE(AllBlack(surface));
}

TEST(ScreenSurface, ClosingWhatIsNotOpenDoesNothing)
{
    ScreenSurface surface;
    CloseScreenSurface(surface);
    EXPECT_FALSE(surface.Open);
    ASSERT_NE(OpenOffscreenSurface(surface, Width, Height), 0);
    CloseScreenSurface(surface);
    CloseScreenSurface(surface);
    EXPECT_FALSE(surface.Open);
    // Presenting a closed surface counts as success: there is nothing to show.
    EXPECT_NE(PresentFrame(surface), 0);
}

TEST(ScreenSurface, OffscreenSurfaceOpensBlackAndPresentingLeavesItAlone)
{
    ScreenSurface surface;
    ASSERT_NE(OpenOffscreenSurface(surface, Width, Height), 0);
    EXPECT_TRUE(surface.Open && surface.Active);
    EXPECT_TRUE(AllBlack(surface));
    DrawSomething(surface);
    // A copy, so that the buffer after presenting can be compared with what was drawn before it.
    const std::vector<Colour> drawn = surface.BackBuffer;
    EXPECT_NE(PresentFrame(surface), 0);
    EXPECT_EQ(surface.BackBuffer, drawn);
    // An off-screen present succeeds but is not counted as a frame.
    EXPECT_EQ(surface.PresentedFrames, 0u);
    ASSERT_NE(OpenOffscreenSurface(surface, Width, Height), 0); // reopening starts black again
    EXPECT_TRUE(AllBlack(surface));
}

// A changed run in a form that can be stored and compared. EndColumn is one past the last tile,
// and Right and Bottom are one past the last pixel. Bit n of Rows stands for pixel row n within
// the tile row.
struct TileRun {
    int TileRow, FirstColumn, EndColumn;
    unsigned Rows;
    ChangedBox Box;
    bool operator==(const TileRun& other) const
    {
        return TileRow == other.TileRow && FirstColumn == other.FirstColumn && EndColumn == other.EndColumn
            && Rows == other.Rows && Box.Left == other.Box.Left && Box.Top == other.Box.Top
            && Box.Right == other.Box.Right && Box.Bottom == other.Box.Bottom;
    }
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; without it a
// run would print as raw bytes. std::dec is needed because std::hex stays in force on the stream.
void PrintTo(const TileRun& run, std::ostream* out)
{
    *out << "tile row " << run.TileRow << ", columns " << run.FirstColumn << " to " << run.EndColumn
         << ", rows 0x" << std::hex << run.Rows << std::dec << ", box " << run.Box.Left << "," << run.Box.Top
         << " to " << run.Box.Right << "," << run.Box.Bottom;
}

std::vector<TileRun> RunsOf(const ScreenSurface& surface)
{
    std::vector<TileRun> runs;
    ForEachChangedRun(surface, [&](const ChangedRun& run) {
        // Tiles is indexed from the run's first column, not from the left of the surface. Joining
        // the masks of its tiles must give the mask the run itself reports.
        unsigned rows = 0;
        for (int column = run.FirstColumn; column < run.EndColumn; ++column)
            rows |= run.Tiles[column - run.FirstColumn];
        EXPECT_EQ(rows, run.Rows) << "the run's rows are those of its tiles";
        runs.push_back({ run.TileRow, run.FirstColumn, run.EndColumn, run.Rows,
                         BoxOfRun(run, surface.Width, surface.Height) });
    });
    return runs;
}

// What every layer sends after drawing: the runs of changed tiles, rows of tiles from the top, runs from the
// left, each with the box from its first changed pixel row to its last, clipped to the back buffer.
TEST(ChangedTiles, RunsCoverWhatWasDrawnAndNothingElse)
{
    struct Fill {
        int X, Y, Width, Height;
    };
    // Tiles are 8 by 8 pixels. The fill at 10, 20 covers columns 10 and 11, in tile column 1, and
    // pixel rows 20 and 21, which are rows 4 and 5 of tile row 2: mask 0x30. Its box takes the
    // full tile width, 8 to 16, but only rows 20 to 22. Two neighbouring cells join as 0x03 | 0xC0
    // = 0xC3, and their box also spans the unchanged rows between. On the 21 by 13 surface only
    // rows 8 to 12 exist, so the mask is 0x1F and the box ends at 21, 13.
    const struct {
        const char* Name;
        int SurfaceWidth, SurfaceHeight;
        std::vector<Fill> Fills;
        std::vector<TileRun> Expected;
    } cases[] = {
        { "nothing drawn", 640, 480, {}, {} },
        { "one cell box", 640, 480, { { 10, 20, 2, 2 } }, { { 2, 1, 2, 0x30, { 8, 20, 16, 22 } } } },
        { "two cells in neighbouring tiles make one run",
          640,
          480,
          { { 14, 0, 2, 2 }, { 16, 6, 2, 2 } },
          { { 0, 1, 3, 0xC3, { 8, 0, 24, 8 } } } },
        { "a gap of a tile makes two runs",
          640,
          480,
          { { 0, 8, 2, 2 }, { 16, 8, 2, 2 } },
          { { 1, 0, 1, 0x03, { 0, 8, 8, 10 } }, { 1, 2, 3, 0x03, { 16, 8, 24, 10 } } } },
        { "past the eight-tile skip",
          640,
          480,
          { { 9 * 8 + 2, 4, 2, 2 }, { 630, 470, 10, 10 } },
          { { 0, 9, 10, 0x30, { 72, 4, 80, 6 } },
            { 58, 78, 80, 0xC0, { 624, 470, 640, 472 } },
            { 59, 78, 80, 0xFF, { 624, 472, 640, 480 } } } },
        { "clipped to an odd size", 21, 13, { { 16, 8, 8, 8 } }, { { 1, 2, 3, 0x1F, { 16, 8, 21, 13 } } } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        ScreenSurface surface;
        ASSERT_NE(OpenOffscreenSurface(surface, test.SurfaceWidth, test.SurfaceHeight), 0);
        const std::vector<TileRun> whole = RunsOf(surface); // a surface that opens has changed whole
        // With every tile changed there are no gaps, so each row of tiles is a single run.
        ASSERT_EQ(whole.size(), static_cast<std::size_t>(surface.ChangeTilesDown));
        // The right edge is clipped to the surface: 21 for the odd size, not the 24 where its last
        // tile would end.
        EXPECT_EQ(whole.front().Box.Right, test.SurfaceWidth);
        // Without this the change noted on opening would cover the whole surface and swallow the
        // fills.
        ForgetChanges(surface);
        ASSERT_NE(BeginScreenDrawing(surface), 0);
        for (const Fill& fill : test.Fills)
            FillBox(surface, fill.X, fill.Y, fill.Width, fill.Height, Red);
        EndScreenDrawing(surface);
        EXPECT_EQ(RunsOf(surface), test.Expected);
        ForgetChanges(surface);
        EXPECT_TRUE(RunsOf(surface).empty());
    }
}

} // namespace
