#include <gtest/gtest.h>

#include <memory>

#include "automaton/CellGrid.h"
#include "display/RenderPass.h"
#include "display/ScreenSurface.h"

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

TEST_F(RenderPassTest, HandOverHappensEvenWithoutADrawingContext)
{
    CloseScreenSurface(surface); // BeginScreenDrawing now fails
    next->At(5, 5) = 3;
    RenderAndCommit(*next, *current, palette, surface);
    EXPECT_EQ(current->At(5, 5), 3);
    EXPECT_EQ(next->At(5, 5), 0);
}

} // namespace
