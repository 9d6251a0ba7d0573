/*
 * Checks the table of 20 tile layouts and the function that scales a chosen layout into pixel
 * rectangles. Each table entry holds up to nine rectangles in unit coordinates, with unused slots
 * left at zero width. The tests require each layout to fill the unit square exactly without
 * overlap, shape indices outside 0..19 to clamp to the nearest end, and the scaled output to be
 * offset by the area's origin, emptied before filling and left unrounded.
 */
#include "render/LayoutShapes.h"

#include <gtest/gtest.h>

#include <algorithm>

using kavo::layoutShapeRects;
using kavo::layoutShapes;
using kavo::TileRect;

TEST (LayoutShapes, NamesAndCountsInStoredIndexOrder)
{
    struct Expected { const char* name; int count; };
    // Names and tile counts listed in stored index order, so reordering the table fails here.
    const Expected expected[] = {
        { "single", 1 }, { "two columns", 2 }, { "two rows", 2 }, { "wide + narrow", 2 },
        { "tall + short", 2 }, { "one + two", 3 }, { "two + one", 3 }, { "three columns", 3 },
        { "three rows", 3 }, { "2 x 2", 4 }, { "one + three", 4 }, { "one + four", 5 },
        { "3 x 2", 6 }, { "2 x 3", 6 }, { "3 x 3", 9 }, { "hero + strip", 4 },
        { "strip + hero", 4 }, { "two + three", 5 }, { "four columns", 4 }, { "wide + column", 4 },
    };
    ASSERT_EQ (kavo::numLayoutShapes, 20);
    for (int i = 0; i < kavo::numLayoutShapes; ++i)
    {
        EXPECT_STREQ (layoutShapes[i].name, expected[i].name) << "index " << i;
        EXPECT_EQ (layoutShapes[i].count, expected[i].count) << layoutShapes[i].name;
    }
}

TEST (LayoutShapes, EveryShapeTilesTheWholeAreaWithoutOverlap)
{
    for (const auto& shape : layoutShapes)
    {
        SCOPED_TRACE (shape.name);
        double area = 0.0;
        for (int i = 0; i < shape.count; ++i)
        {
            const TileRect& r = shape.rects[i];
            EXPECT_GT (r.w, 0.0f);
            EXPECT_GT (r.h, 0.0f);
            EXPECT_GE (r.x, 0.0f);
            EXPECT_GE (r.y, 0.0f);
            EXPECT_LE (r.x + r.w, 1.0f + 1e-6f);
            EXPECT_LE (r.y + r.h, 1.0f + 1e-6f);
            area += (double) r.w * r.h;

            for (int j = i + 1; j < shape.count; ++j)
            {
                const TileRect& o = shape.rects[j];
                // A positive overlap in both directions means shared area; tiles that only touch
                // along an edge overlap by at most 1e-6.
                const double overlapW = std::min (r.x + r.w, o.x + o.w) - std::max (r.x, o.x);
                const double overlapH = std::min (r.y + r.h, o.y + o.h) - std::max (r.y, o.y);
                EXPECT_FALSE (overlapW > 1e-6 && overlapH > 1e-6) << "tiles " << i << " and " << j;
            }
        }
        // Non-overlapping tiles with a total area of 1 inside the unit square cover all of it.
        EXPECT_NEAR (area, 1.0, 1e-5);
        // Slots past the count, up to the nine the table holds, must have zero width.
        for (int i = shape.count; i < 9; ++i)
            EXPECT_EQ (shape.rects[i].w, 0.0f);
    }
}

TEST (LayoutShapeRects, OutOfRangeShapesClampToTheEnds)
{
    struct Case { int shape; int expectedShape; };
    // Negative indices map to 0, and 20 or above map to 19.
    const Case cases[] = { { -3, 0 }, { -1, 0 }, { 0, 0 }, { 19, 19 }, { 20, 19 }, { 25, 19 } };
    for (const auto& c : cases)
    {
        std::vector<TileRect> actual, expected;
        layoutShapeRects (c.shape, 0.0f, 0.0f, 640.0f, 480.0f, actual);
        layoutShapeRects (c.expectedShape, 0.0f, 0.0f, 640.0f, 480.0f, expected);
        ASSERT_EQ (actual.size(), expected.size()) << "shape " << c.shape;
        for (size_t i = 0; i < actual.size(); ++i)
        {
            // Compares x and w of each tile against the clamped shape's output.
            EXPECT_EQ (actual[i].x, expected[i].x);
            EXPECT_EQ (actual[i].w, expected[i].w);
        }
    }
}

TEST (LayoutShapeRects, ThreeByThreeBelowTheBar)
{
    // Starts with three entries so the test sees them dropped: exactly nine must come back.
    std::vector<TileRect> out (3);  // emptied first
    layoutShapeRects (14, 0.0f, 34.0f, 900.0f, 600.0f, out);
    ASSERT_EQ (out.size(), 9u);
    for (const auto& r : out)
    {
        // 900 / 3 = 300 wide and 600 / 3 = 200 high.
        EXPECT_NEAR (r.w, 300.0f, 1e-3f);
        EXPECT_NEAR (r.h, 200.0f, 1e-3f);
    }
    EXPECT_FLOAT_EQ (out.front().x, 0.0f);
    EXPECT_FLOAT_EQ (out.front().y, 34.0f);
    // The last tile sits at x 2 x 300 = 600 and y 34 + 2 x 200 = 434.
    EXPECT_NEAR (out.back().x, 600.0f, 1e-3f);
    EXPECT_NEAR (out.back().y, 434.0f, 1e-3f);
    // Tiles are numbered row by row.
    EXPECT_NEAR (out[1].x, 300.0f, 1e-3f);
    EXPECT_FLOAT_EQ (out[1].y, 34.0f);
    EXPECT_FLOAT_EQ (out[3].x, 0.0f);
}

TEST (LayoutShapeRects, OnePlusFourHasAHeroTileAndKeepsFractions)
{
    std::vector<TileRect> out;
    layoutShapeRects (11, 10.0f, 20.0f, 1001.0f, 333.0f, out);
    ASSERT_EQ (out.size(), 5u);
    EXPECT_FLOAT_EQ (out[0].x, 10.0f);
    EXPECT_FLOAT_EQ (out[0].y, 20.0f);
    // Hero is 0.6 x 1001 = 600.6 wide and the full 333 high.
    EXPECT_FLOAT_EQ (out[0].w, 0.6f * 1001.0f);
    EXPECT_FLOAT_EQ (out[0].h, 333.0f);
    // No rounding: the hero's right edge is where the small tiles begin.
    EXPECT_FLOAT_EQ (out[1].x, out[0].x + out[0].w);
    // With row-by-row numbering, tile 3 starts half way down: 20 + 166.5 = 186.5.
    EXPECT_FLOAT_EQ (out[3].y, 20.0f + 0.5f * 333.0f);
}
