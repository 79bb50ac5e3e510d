#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "automaton/CellGrid.h"
#include "display/RenderPass.h"
#include "display/ScreenSurface.h"
#include "ProgramLoop.h"
#include "TestTables.h"

namespace {

constexpr int SurfaceWidth = 640;
constexpr int SurfaceHeight = 480;

class RenderPassTest : public testing::Test {
protected:
    void SetUp() override
    {
        BuildPalette(palette);
        ASSERT_NE(OpenOffscreenSurface(surface, SurfaceWidth, SurfaceHeight), 0);
    }
    void TearDown() override { CloseScreenSurface(surface); }

    Colour Pixel(int x, int y) const
    {
        return surface.BackBuffer[static_cast<std::size_t>(y) * SurfaceWidth + static_cast<std::size_t>(x)];
    }

    Palette palette {};
    ScreenSurface surface;
    std::unique_ptr<CellGrid> next = std::make_unique<CellGrid>();
    std::unique_ptr<CellGrid> current = std::make_unique<CellGrid>();
};

TEST_F(RenderPassTest, PaletteHoldsTheEightColours)
{
    const Colour expected[]
        = { 0x000000, 0xFF0000, 0x0000FF, 0x00FF00, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0xFFFFFF };
    for (std::size_t state = 0; state < 8; ++state)
        EXPECT_EQ(palette[state], expected[state]) << "state " << state;
}

TEST_F(RenderPassTest, HandsTheGenerationOver)
{
    PlaceSeed(*next);
    next->At(7, 3) = -4;
    next->At(9, 3) = 9;
    const CellGrid before = *next;
    current->At(50, 50) = 6; // stale content is overwritten
    RenderAndCommit(*next, *current, palette, surface);
    EXPECT_EQ(current->Cells, before.Cells);
    EXPECT_EQ(next->Cells, CellGrid {}.Cells);
}

TEST_F(RenderPassTest, DrawsEveryCellAsATwoByTwoBox)
{
    // A pattern touching every colour, the edges and states without a palette entry.
    for (int y = 0; y < GridHeight; ++y)
        for (int x = 0; x < GridWidth; ++x)
            next->At(x, y) = (x * 7 + y * 3) % 11 - 1; // -1..9
    const CellGrid drawn = *next;
    // Pixels below the field hold whatever was there; they must stay untouched.
    for (std::size_t i = 402 * SurfaceWidth; i < surface.BackBuffer.size(); ++i)
        surface.BackBuffer[i] = 0x123456;
    RenderAndCommit(*next, *current, palette, surface);

    for (int py = 0; py < SurfaceHeight; ++py)
        for (int px = 0; px < SurfaceWidth; ++px) {
            const Colour expected = py < 402 ? CellColour(palette, drawn.At(px / 2, py / 2)) : 0x123456;
            ASSERT_EQ(Pixel(px, py), expected) << px << "," << py;
        }
    EXPECT_EQ(CellColour(palette, 9), InvalidStateColour);
    EXPECT_EQ(CellColour(palette, -1), InvalidStateColour);
    for (const Colour colour : palette)
        EXPECT_NE(colour, InvalidStateColour);
}

TEST_F(RenderPassTest, DeadCellsAreErasedAndColumn320IsClipped)
{
    next->At(319, 200) = 7;
    next->At(320, 100) = 7; // off the right edge
    next->At(0, 0) = 2;
    RenderAndCommit(*next, *current, palette, surface);
    EXPECT_EQ(Pixel(638, 400), palette[7]);
    EXPECT_EQ(Pixel(639, 401), palette[7]);
    EXPECT_EQ(Pixel(1, 1), palette[2]);
    EXPECT_EQ(Pixel(639, 200), palette[0]);

    RenderAndCommit(*next, *current, palette, surface); // now all 0
    EXPECT_EQ(Pixel(638, 400), palette[0]);
    EXPECT_EQ(Pixel(0, 0), palette[0]);
}

// Frame after frame the pass draws only the cells whose colour changed; every frame must still equal
// the generation drawn whole, on Langton's table and on one whose new states have no colour of their own.
TEST_F(RenderPassTest, EveryFrameEqualsTheGenerationDrawnWhole)
{
    RuleTable oddStates = LangtonsTable();
    oddStates.Entries[0] = -1; // the background becomes -1, which has no palette entry
    oddStates.Entries[2] = 28; // cells beside the sheath become 8
    for (const RuleTable& rules : { LangtonsTable(), oddStates }) {
        ProgramLoop live;
        ProgramLoop whole;
        PlaceSeed(*live.Current);
        PlaceSeed(*whole.Current);
        for (std::int64_t frame = 1; frame <= 400; ++frame) {
            live.RunTo(rules, frame);
            // Any other drawing context makes the pass forget what it drew: this one draws every cell.
            ASSERT_NE(BeginScreenDrawing(whole.Surface), 0);
            EndScreenDrawing(whole.Surface);
            whole.RunTo(rules, frame);
            ASSERT_EQ(live.Current->Cells, whole.Current->Cells) << "frame " << frame;
            ASSERT_TRUE(live.Surface.BackBuffer == whole.Surface.BackBuffer) << "frame " << frame;
        }
    }
}

// What the back buffer shows is the truth the pass works from: a box drawn over the field by anyone else,
// a new surface, or another palette, and the next pass draws every cell again.
TEST_F(RenderPassTest, DrawsWholeAfterTheBackBufferOrPaletteChanged)
{
    PlaceSeed(*next);
    const CellGrid seed = *next;
    RenderAndCommit(*next, *current, palette, surface);
    const std::vector<Colour> drawn = surface.BackBuffer;

    ASSERT_NE(BeginScreenDrawing(surface), 0);
    FillBox(surface, 200, 200, 40, 40, MakeColour(1, 2, 3));
    EndScreenDrawing(surface);
    *next = seed;
    RenderAndCommit(*next, *current, palette, surface);
    EXPECT_TRUE(surface.BackBuffer == drawn);

    ASSERT_NE(OpenOffscreenSurface(surface, SurfaceWidth, SurfaceHeight), 0); // black again
    *next = seed;
    RenderAndCommit(*next, *current, palette, surface);
    EXPECT_TRUE(surface.BackBuffer == drawn);

    Palette swapped = palette;
    std::swap(swapped[1], swapped[2]);
    *next = seed;
    RenderAndCommit(*next, *current, swapped, surface);
    ScreenSurface fresh;
    ASSERT_NE(OpenOffscreenSurface(fresh, SurfaceWidth, SurfaceHeight), 0);
    *next = seed;
    RenderAndCommit(*next, *current, swapped, fresh);
    EXPECT_TRUE(surface.BackBuffer == fresh.BackBuffer);
    EXPECT_FALSE(surface.BackBuffer == drawn);
    CloseScreenSurface(fresh);
}

// What the platform must present: the tiles of the cells the pass drew, and no others.
TEST_F(RenderPassTest, ReportsWhatItChanged)
{
    RenderAndCommit(*next, *current, palette, surface); // all black, as the surface opened
    ForgetChanges(surface);
    next->At(10, 20) = 3; // the box at pixels 20 and 21 of rows 40 and 41
    next->At(11, 20) = 0;
    RenderAndCommit(*next, *current, palette, surface);
    std::vector<std::uint8_t> expected(surface.ChangedTiles.size(), 0);
    expected[static_cast<std::size_t>(40 / 8 * surface.ChangeTilesAcross + 20 / 8)] = 0b11; // its top two rows
    EXPECT_EQ(surface.ChangedTiles, expected);
    ForgetChanges(surface);
    next->At(10, 20) = 3; // the same again: nothing to draw
    RenderAndCommit(*next, *current, palette, surface);
    EXPECT_TRUE(std::all_of(surface.ChangedTiles.begin(), surface.ChangedTiles.end(), [](auto rows) { return rows == 0; }));
}

// The pass for a grid that holds only the cells that changed: whatever the back buffer showed before, the
// picture is the new generation drawn whole, and only the listed cells are handed over.
TEST_F(RenderPassTest, ChangesPassGivesTheWholePassPicture)
{
    struct Change {
        int X, Y;
        CellState State;
    };
    // A new colour, a cell of the loop dying, grey for 9 and -1, and a listed cell that keeps its state.
    const Change changes[] = { { 101, 101, 0 }, { 105, 102, 3 }, { 110, 104, 9 }, { 300, 190, -1 }, { 102, 102, 1 } };
    enum class Before { DrawnByThePass, OtherDrawing, FreshSurface, OtherPalette, NoDrawingContext };
    for (const Before before : { Before::DrawnByThePass, Before::OtherDrawing, Before::FreshSurface,
                                 Before::OtherPalette, Before::NoDrawingContext }) {
        SCOPED_TRACE(static_cast<int>(before));
        ASSERT_NE(OpenOffscreenSurface(surface, SurfaceWidth, SurfaceHeight), 0);
        PlaceSeed(*next);
        RenderAndCommit(*next, *current, palette, surface); // the seed, shown and handed over
        Palette colours = palette;
        if (before == Before::OtherDrawing) {
            ASSERT_NE(BeginScreenDrawing(surface), 0);
            FillBox(surface, 190, 190, 60, 40, MakeColour(1, 2, 3));
            EndScreenDrawing(surface);
        } else if (before == Before::FreshSurface) {
            ASSERT_NE(OpenOffscreenSurface(surface, SurfaceWidth, SurfaceHeight), 0);
        } else if (before == Before::OtherPalette) {
            std::swap(colours[1], colours[2]);
        } else if (before == Before::NoDrawingContext) {
            CloseScreenSurface(surface);
        }

        CellGrid generation = *current;
        std::vector<std::int32_t> listed;
        for (const Change& change : changes) {
            next->At(change.X, change.Y) = change.State;
            generation.At(change.X, change.Y) = change.State;
            listed.push_back(static_cast<std::int32_t>(CellGrid::Index(change.X, change.Y)));
        }
        std::sort(listed.begin(), listed.end());
        RenderAndCommitChanges(*next, *current, listed, colours, surface);
        EXPECT_EQ(current->Cells, generation.Cells);
        EXPECT_EQ(next->Cells, CellGrid {}.Cells);

        ScreenSurface whole;
        ASSERT_NE(OpenOffscreenSurface(whole, SurfaceWidth, SurfaceHeight), 0);
        auto wholeNext = std::make_unique<CellGrid>(generation);
        auto wholeCurrent = std::make_unique<CellGrid>();
        RenderAndCommit(*wholeNext, *wholeCurrent, colours, whole);
        if (before == Before::NoDrawingContext)
            EXPECT_TRUE(surface.BackBuffer.empty());
        else
            EXPECT_TRUE(surface.BackBuffer == whole.BackBuffer);
        CloseScreenSurface(whole);
    }
}

TEST_F(RenderPassTest, HandOverHappensEvenWithoutADrawingContext)
{
    CloseScreenSurface(surface); // BeginScreenDrawing now fails
    next->At(5, 5) = 3;
    RenderAndCommit(*next, *current, palette, surface);
    EXPECT_EQ(current->At(5, 5), 3);
    EXPECT_EQ(next->At(5, 5), 0);
}

} // namespace
