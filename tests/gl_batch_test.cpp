/*
 * Tests GlBatch, a queue that turns 2D drawing calls (rects, discs, textured quads, baseline
 * fills, polylines, circles and text) into one flat float vertex stream and a list of DrawCommand
 * runs over it. The fixture resets the queue to 800 by 600 before each test and reads vertices
 * straight from the stream with the floatsPerVertex stride, while most tests hand the batch to
 * decodeBatch to get shapes back. A primitive joins the current command unless mode, texture or
 * blend differ. flush passes the vertices and commands to flushHook and then empties the queue.
 * Text tests use a made-up glyph table, and one test rasterises the real atlas.
 */
#include "render/GlBatch.h"
#include "support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace kavo;
using kavo::test::decodeBatch;
using kavo::test::DecodedBatch;
using kavo::test::Point;

namespace
{
// Rgb has no alpha: every draw call takes alpha as its own argument, and the fill test finds it in
// vertex float 5.
const Rgb white { 1.0f, 1.0f, 1.0f };
const Rgb red { 1.0f, 0.0f, 0.0f };
// Float pi, used to turn the miter test's turn angles from degrees into radians.
constexpr float pi = 3.14159265358979f;

// Helpers for the join tests, which measure how far offset points lie from a corner.
float length (float x, float y) { return std::hypot (x, y); }
float distance (Point a, Point b) { return length (a.x - b.x, a.y - b.y); }

class GlBatchGeometry : public ::testing::Test
{
protected:
    // Runs once per test, so tests that loop over cases call resetQueue again for each case.
    void SetUp() override { batch.resetQueue (800, 600); }

    // Queue vertex i as (x, y, r, g, b, a, u, v, feather).
    const float* vertex (int i) const { return batch.vertices.data() + (size_t) i * GlBatch::floatsPerVertex; }
    // Integer division: the stream only ever holds whole vertices, so this is exact.
    int vertexCount() const { return (int) batch.vertices.size() / GlBatch::floatsPerVertex; }

    GlBatch batch;
};
} // namespace

// --- Commands and blending ---------------------------------------------------

TEST_F (GlBatchGeometry, ConsecutivePrimitivesShareACommandUntilModeTextureOrBlendChanges)
{
    // additive is stored as an int flag, and texture is 0 for the untextured modes.
    struct Expected { int mode; int additive; GLuint texture; };
    struct Case
    {
        const char* name;
        // Each case replays its calls on a freshly reset batch, so cases cannot affect one
        // another.
        std::function<void (GlBatch&)> draw;
        std::vector<Expected> commands;
    };
    // Three points, so two segments, used where a drawn polyline is needed.
    const float line[] = { 0, 0, 10, 0, 10, 10 };
    const float curve[] = { 0, 50, 10, 40, 20, 45 };
    // polylineSolid and strokeCircle both end up in lineEdgeMode and so merge into one command,
    // and fillToBaseline shares flatMode with fillRect. Setting additive twice to the same value
    // keeps one command. Switching to additive and back between two rects still gives two
    // commands, both over-blended. The last case draws a one-point line, a one-segment circle, a
    // one-point fill and empty text, and none of them may open a command.
    const Case cases[] = {
        { "two rects", [] (GlBatch& b) { b.fillRect (0, 0, 10, 10, white, 1); b.fillRect (5, 5, 10, 10, red, 1); },
          { { flatMode, 0, 0 } } },
        { "rect disc rect", [] (GlBatch& b) { b.fillRect (0, 0, 10, 10, white, 1); b.fillDisc (5, 5, 3, white, 1); b.fillRect (0, 0, 1, 1, white, 1); },
          { { flatMode, 0, 0 }, { discEdgeMode, 0, 0 }, { flatMode, 0, 0 } } },
        { "rect, additive, rect", [] (GlBatch& b) { b.fillRect (0, 0, 10, 10, white, 1); b.setAdditive (true); b.fillRect (0, 0, 10, 10, white, 1); },
          { { flatMode, 0, 0 }, { flatMode, 1, 0 } } },
        { "additive set twice", [] (GlBatch& b) { b.setAdditive (true); b.fillRect (0, 0, 1, 1, white, 1); b.setAdditive (true); b.fillRect (0, 0, 1, 1, white, 1); },
          { { flatMode, 1, 0 } } },
        { "over to additive and back", [] (GlBatch& b) { b.fillRect (0, 0, 1, 1, white, 1); b.setAdditive (true); b.setAdditive (false); b.fillRect (0, 0, 1, 1, white, 1); },
          { { flatMode, 0, 0 }, { flatMode, 0, 0 } } },
        { "same texture", [] (GlBatch& b) { b.texturedQuad (5, 0, 0, 4, 4, 0, 1, 1, 0, white, 1); b.texturedQuad (5, 4, 0, 4, 4, 0, 1, 1, 0, white, 1); },
          { { texturedMode, 0, 5 } } },
        { "other texture", [] (GlBatch& b) { b.texturedQuad (5, 0, 0, 4, 4, 0, 1, 1, 0, white, 1); b.texturedQuad (6, 4, 0, 4, 4, 0, 1, 1, 0, white, 1); },
          { { texturedMode, 0, 5 }, { texturedMode, 0, 6 } } },
        { "polyline and circle", [&line] (GlBatch& b) { b.polylineSolid (line, 3, 2, white, 1, false); b.strokeCircle (50, 50, 10, 2, red, 1, 16); },
          { { lineEdgeMode, 0, 0 } } },
        { "rect and baseline fill", [&curve] (GlBatch& b) { b.fillRect (0, 0, 1, 1, white, 1); b.fillToBaseline (curve, 3, 60, red, 1, 0); },
          { { flatMode, 0, 0 } } },
        { "nothing drawn opens nothing", [&] (GlBatch& b) { b.polylineSolid (line, 1, 2, white, 1, false); b.strokeCircle (0, 0, 5, 1, white, 1, 1); b.fillToBaseline (curve, 1, 0, white, 1, 1); b.drawText ("", 0, 0, 10, white, 1, 0, 0, 0); },
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The fixture's SetUp ran once for the whole test, so each case must clear the previous
        // case's queue itself.
        batch.resetQueue (800, 600);
        c.draw (batch);
        ASSERT_EQ (batch.commands.size(), c.commands.size());
        // Where the previous command ended. Each command must start exactly there.
        int nextFloat = 0;
        for (size_t i = 0; i < c.commands.size(); ++i)
        {
            const auto& command = batch.commands[i];
            EXPECT_EQ (command.mode, c.commands[i].mode) << "command " << i;
            EXPECT_EQ (command.additive, c.commands[i].additive) << "command " << i;
            EXPECT_EQ (command.texture, c.commands[i].texture) << "command " << i;
            // Commands cover the stream back to back, in whole triangles.
            EXPECT_EQ (command.firstFloat, nextFloat);
            // A command may never end halfway through a triangle.
            EXPECT_EQ (command.floatCount % (3 * GlBatch::floatsPerVertex), 0);
            nextFloat += command.floatCount;
        }
        // Taken together, the commands cover every float in the stream, with nothing left over at
        // the end.
        EXPECT_EQ (nextFloat, (int) batch.vertices.size());
    }
}

TEST_F (GlBatchGeometry, ResetQueueEmptiesTheQueueAndReturnsToOver)
{
    batch.setAdditive (true);
    batch.fillRect (0, 0, 1, 1, white, 1);
    // Reset clears both vectors, stores the new size and turns additive off, even though additive
    // was on when the queue was reset.
    batch.resetQueue (320, 200);
    EXPECT_TRUE (batch.vertices.empty());
    EXPECT_TRUE (batch.commands.empty());
    EXPECT_EQ (batch.additive, 0);
    EXPECT_EQ (batch.width, 320);
    EXPECT_EQ (batch.height, 200);
    // The first primitive after a reset is over-blended again, without any call to setAdditive
    // (false).
    batch.fillRect (0, 0, 1, 1, white, 1);
    ASSERT_EQ (batch.commands.size(), 1u);
    EXPECT_EQ (batch.commands[0].additive, 0);
}

// --- Flat shapes, discs, textured quads -------------------------------------

TEST_F (GlBatchGeometry, FillRectIsTwoFlatTrianglesWithStraightAlpha)
{
    // Arguments are x, y, w, h, so the corners span x 10..40 and y 20..60.
    batch.fillRect (10, 20, 30, 40, { 0.2f, 0.4f, 0.6f }, 0.5f);
    ASSERT_EQ (vertexCount(), 6);
    // Triangle order is (top-left, top-right, bottom-right) then (top-left, bottom-right,
    // bottom-left).
    const float corners[6][2] = { { 10, 20 }, { 40, 20 }, { 40, 60 }, { 10, 20 }, { 40, 60 }, { 10, 60 } };
    for (int i = 0; i < 6; ++i)
    {
        const float* v = vertex (i);
        EXPECT_EQ (v[0], corners[i][0]);
        EXPECT_EQ (v[1], corners[i][1]);
        // Straight alpha: red stays 0.2 at alpha 0.5 and is not multiplied down to 0.1.
        EXPECT_FLOAT_EQ (v[2], 0.2f);
        EXPECT_FLOAT_EQ (v[5], 0.5f);
        // For flat fills, u, v and feather are all zero.
        EXPECT_EQ (v[6], 0.0f);
        EXPECT_EQ (v[7], 0.0f);
        EXPECT_EQ (v[8], 0.0f);
    }
}

TEST_F (GlBatchGeometry, DiscFringeLiesOutsideTheRadiusAndFadesOverOneAndAHalfPixels)
{
    struct Case { float r; float feather; };
    // Feather is 1.5 / (r + 0.75), so r 10 gives 1.5 / 10.75, about 0.14. For r 0.5 the formula
    // gives 1.2 and for r 0 it gives 2, yet both expect 0.95, so small discs are capped there.
    const Case cases[] = { { 10.0f, 1.5f / 10.75f }, { 40.0f, 1.5f / 40.75f }, { 0.5f, 0.95f }, { 0.0f, 0.95f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.r);
        batch.resetQueue (800, 600);
        batch.fillDisc (100, 200, c.r, red, 0.8f);
        const DecodedBatch d = decodeBatch (batch);
        ASSERT_EQ (d.discs.size(), 1u);
        EXPECT_FLOAT_EQ (d.discs[0].centre.x, 100.0f);
        EXPECT_FLOAT_EQ (d.discs[0].centre.y, 200.0f);
        // The decoder recovers the nominal radius even though the square reaches 0.75 beyond it.
        EXPECT_NEAR (d.discs[0].radius, c.r, 1e-4f);
        EXPECT_FLOAT_EQ (d.discs[0].feather, c.feather);
        EXPECT_FLOAT_EQ (d.discs[0].colour.a, 0.8f);
        // (u, v) is -1..1 across the square, so length(u, v) = 1 at R = r + 0.75.
        EXPECT_EQ (vertex (0)[6], -1.0f);
        EXPECT_EQ (vertex (0)[7], -1.0f);
        EXPECT_EQ (vertex (2)[6], 1.0f);
        EXPECT_EQ (vertex (2)[7], 1.0f);
        // For r 10 the right edge lies at 100 + 10.75 = 110.75.
        EXPECT_FLOAT_EQ (vertex (2)[0] - 100.0f, c.r + 0.75f);
    }
}

TEST_F (GlBatchGeometry, TexturedQuadMapsCornersToTextureCoordinates)
{
    // A framebuffer texture is shown upright with vTop 1 and vBottom 0.
    batch.texturedQuad (7, 10, 20, 100, 50, 0, 1, 1, 0, red, 0.5f);
    const DecodedBatch d = decodeBatch (batch);
    ASSERT_EQ (d.texturedQuads.size(), 1u);
    const auto& q = d.texturedQuads[0];
    EXPECT_EQ (q.texture, 7u);
    EXPECT_EQ (q.x, 10.0f);
    EXPECT_EQ (q.w, 100.0f);
    EXPECT_EQ (q.h, 50.0f);
    EXPECT_EQ (q.vTop, 1.0f);
    EXPECT_EQ (q.vBottom, 0.0f);
    // Vertex 5 is the bottom-left corner, following the same corner order as fillRect.
    EXPECT_EQ (vertex (5)[6], 0.0f);  // bottom-left corner
    EXPECT_EQ (vertex (5)[7], 0.0f);
    EXPECT_FLOAT_EQ (q.colour.a, 0.5f);
}

TEST_F (GlBatchGeometry, FillToBaselineFadesFromCurveToBaseOnEitherSide)
{
    const float curve[] = { 0, 50, 10, 40, 20, 80, 30, 90 };  // partly below the base at 60
    // Arguments are points, point count, base y, colour, alpha on the curve (0.9) and alpha on the
    // base (0.1).
    batch.fillToBaseline (curve, 4, 60, red, 0.9f, 0.1f);
    const DecodedBatch d = decodeBatch (batch);
    // Three gaps between four points give two triangles each, so 6, even where the curve crosses
    // below the base.
    ASSERT_EQ (d.triangles.size(), 6u);
    for (const auto& t : d.triangles)
        for (int k = 0; k < 3; ++k)
        {
            // A vertex's alpha depends only on whether it lies on the base line, whether the curve
            // is above or below it.
            const bool onBase = t.p[k].y == 60.0f;
            EXPECT_FLOAT_EQ (t.colour[k].a, onBase ? 0.1f : 0.9f);
        }
    // Each pair of points spans its own strip: (P0, P1, P1 on base), (P0, P1 on base, P0 on base).
    EXPECT_EQ (d.triangles[0].p[2].x, 10.0f);
    EXPECT_EQ (d.triangles[0].p[2].y, 60.0f);
    EXPECT_EQ (d.triangles[1].p[2].x, 0.0f);
    EXPECT_EQ (d.triangles[2].p[0].x, 10.0f);
    EXPECT_EQ (d.triangles[2].p[2].x, 20.0f);
    // The bounds take in curve points on both sides of the base: y runs from 40 to 90.
    EXPECT_EQ (d.bounds.maxY, 90.0f);
    EXPECT_EQ (d.bounds.minY, 40.0f);
}

// --- Polylines ----------------------------------------------------------------

TEST_F (GlBatchGeometry, PolylineSegmentCountsOpenAndClosed)
{
    const float square[] = { 0, 0, 100, 0, 100, 100, 0, 100 };
    struct Case { int n; bool closed; int segments; };
    // An open path of n points has n - 1 segments. A closed one has n, but only from two points
    // up, so two closed points go there and back again. Fewer than two points draw nothing.
    const Case cases[] = { { 0, false, 0 }, { 1, false, 0 }, { 1, true, 0 }, { 2, false, 1 }, { 2, true, 2 },
                           { 3, false, 2 }, { 4, false, 3 }, { 4, true, 4 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.n) + (c.closed ? " closed" : " open"));
        batch.resetQueue (800, 600);
        batch.polylineSolid (square, c.n, 4, white, 1, c.closed);
        // Each segment gets its own six-vertex quad, so no vertices are shared at the joins.
        EXPECT_EQ (vertexCount(), 6 * c.segments);
        const DecodedBatch d = decodeBatch (batch);
        ASSERT_EQ ((int) d.segments.size(), c.segments);
        if (c.closed && c.segments > 0)
        {
            // The last segment joins the last point back to the first.
            EXPECT_NEAR (d.segments.back().b.x, 0.0f, 1e-4f);
            EXPECT_NEAR (d.segments.back().b.y, 0.0f, 1e-4f);
        }
    }
}

TEST_F (GlBatchGeometry, PolylineEdgeCoordinateFeatherAndSquareEnds)
{
    const float points[] = { 100, 100, 300, 100 };
    struct Case { float width; float feather; };
    // Feather is 1.5 / (width + 1.5), the share of the widened stroke that fades. Width 10 gives
    // 1.5 / 11.5. Width 0 would give 1 and is capped at 0.95.
    const Case cases[] = { { 10.0f, 1.5f / 11.5f }, { 2.0f, 1.5f / 3.5f }, { 0.0f, 0.95f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        batch.resetQueue (800, 600);
        batch.polylineSolid (points, 2, c.width, white, 1, false);
        ASSERT_EQ (vertexCount(), 6);
        // Half extent is half the width plus a 0.75 fringe, so width 10 gives 5.75.
        const float half = c.width * 0.5f + 0.75f;
        // v runs from -1 to 1 across the stroke while u stays 0. The pattern shows which side each
        // of the six vertices lies on.
        const float expectedV[6] = { 1, -1, 1, -1, -1, 1 };
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ (vertex (i)[6], 0.0f);
            EXPECT_EQ (vertex (i)[7], expectedV[i]);
            EXPECT_FLOAT_EQ (vertex (i)[8], c.feather);
            // Square ends: offsets stand straight on the segment, not beyond its end points.
            EXPECT_TRUE (vertex (i)[0] == 100.0f || vertex (i)[0] == 300.0f);
            EXPECT_NEAR (std::fabs (vertex (i)[1] - 100.0f), half, 1e-4f);
        }
        const DecodedBatch d = decodeBatch (batch);
        ASSERT_EQ (d.segments.size(), 1u);
        // The decoder takes the fringe back off and reports the nominal width.
        EXPECT_NEAR (d.segments[0].width, c.width, 1e-4f);
    }
}

TEST_F (GlBatchGeometry, PolylineReversalKeepsTheIncomingNormal)
{
    // A full reversal at B, where the outgoing direction is the exact opposite of the incoming
    // one.
    const float points[] = { 100, 100, 300, 100, 100, 100 };  // A, B, A
    batch.polylineSolid (points, 3, 10, white, 1, false);
    const DecodedBatch d = decodeBatch (batch);
    ASSERT_EQ (d.segments.size(), 2u);
    ASSERT_TRUE (d.allFinite);
    const float half = 5.75f;
    // At B both segments use the normal of A->B: offsets straight up and down, no spike.
    for (const Point p : { d.segments[0].bLeft, d.segments[0].bRight, d.segments[1].aLeft, d.segments[1].aRight })
    {
        EXPECT_NEAR (p.x, 300.0f, 1e-3f);
        EXPECT_NEAR (std::fabs (p.y - 100.0f), half, 1e-3f);
    }
    // No vertex lies past B, so the 180 degree turn makes no miter spike.
    EXPECT_LE (d.bounds.maxX, 300.0f + 1e-3f);
}

TEST_F (GlBatchGeometry, PolylineMiterLengthGrowsWithTheTurnUntilItIsLimited)
{
    // Offset at a join of turn angle a: half / cos(a / 2), at most twice the half width.
    struct Case { float turnDegrees; float factor; };
    // 60 degrees gives 1 / cos 30, about 1.155. 90 gives the square root of 2. 119 gives 1 / cos
    // 59.5, about 1.97. At 120 the formula reaches exactly 2, the limit, so every sharper turn
    // stays at 2. A turn of -90 behaves like +90.
    const Case cases[] = {
        { 0.0f, 1.0f },
        { 60.0f, 1.0f / std::cos (30.0f * pi / 180.0f) },
        { 90.0f, std::sqrt (2.0f) },
        { 119.0f, 1.0f / std::cos (59.5f * pi / 180.0f) },
        { 120.0f, 2.0f },
        { 121.0f, 2.0f },
        { 150.0f, 2.0f },
        { 179.0f, 2.0f },
        { -90.0f, std::sqrt (2.0f) },
    };
    // 10 / 2 + 0.75 = 5.75.
    const float width = 10.0f, half = width * 0.5f + 0.75f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.turnDegrees);
        const float a = c.turnDegrees * pi / 180.0f;
        // The first segment runs 200 along +x to the corner (300, 300), and the second leaves the
        // corner at angle a for another 200.
        const float points[] = { 100, 300, 300, 300, 300 + 200 * std::cos (a), 300 + 200 * std::sin (a) };
        batch.resetQueue (800, 600);
        batch.polylineSolid (points, 3, width, white, 1, false);
        const DecodedBatch d = decodeBatch (batch);
        ASSERT_EQ (d.segments.size(), 2u);
        const Point corner { 300, 300 };
        EXPECT_NEAR (distance (d.segments[0].bLeft, corner), half * c.factor, 1e-3f);
        EXPECT_NEAR (distance (d.segments[0].bRight, corner), half * c.factor, 1e-3f);
        // Both segments meet at the same join.
        EXPECT_NEAR (distance (d.segments[0].bLeft, d.segments[1].aLeft), 0.0f, 1e-4f);
    }
}

TEST_F (GlBatchGeometry, RightAngleOuterCornerSitsOnTheDiagonal)
{
    const float points[] = { 100, 100, 200, 100, 200, 200 };  // right, then down
    batch.polylineSolid (points, 3, 10, white, 1, false);
    const DecodedBatch d = decodeBatch (batch);
    ASSERT_EQ (d.segments.size(), 2u);
    // At 90 degrees the miter is 5.75 times the square root of 2 along the diagonal, which is 5.75
    // on each axis.
    const float offset = 5.75f;
    // Outer corner up and to the right of the bend, inner corner down and to the left.
    const Point outer = d.segments[0].bRight.y < 100 ? d.segments[0].bRight : d.segments[0].bLeft;
    const Point inner = d.segments[0].bRight.y < 100 ? d.segments[0].bLeft : d.segments[0].bRight;
    EXPECT_NEAR (outer.x, 200 + offset, 1e-3f);
    EXPECT_NEAR (outer.y, 100 - offset, 1e-3f);
    EXPECT_NEAR (inner.x, 200 - offset, 1e-3f);
    EXPECT_NEAR (inner.y, 100 + offset, 1e-3f);
    EXPECT_NEAR (distance (outer, { 200, 100 }), 5.75f * std::sqrt (2.0f), 1e-3f);
}

TEST_F (GlBatchGeometry, PolylineColoursFollowThePointsAndWrapWhenClosed)
{
    const float points[] = { 0, 0, 100, 0, 100, 100 };
    // Four floats per point, RGBA: point 0 red at alpha 1, point 1 green at 0.5, point 2 blue at
    // 0.25.
    const float colours[] = { 1, 0, 0, 1, 0, 1, 0, 0.5f, 0, 0, 1, 0.25f };
    // Arguments are points, per-point colours, count, width 2, closed.
    batch.polyline (points, colours, 3, 2, true);
    const DecodedBatch d = decodeBatch (batch);
    ASSERT_EQ (d.segments.size(), 3u);
    // Segment k runs from point k to point k + 1, and the closing segment 2 wraps from point 2
    // back to point 0, so its alpha goes from 0.25 to 1.
    const float expectedAlpha[3][2] = { { 1, 0.5f }, { 0.5f, 0.25f }, { 0.25f, 1 } };
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ (d.segments[(size_t) k].colourA.a, expectedAlpha[k][0]) << "segment " << k;
        EXPECT_EQ (d.segments[(size_t) k].colourB.a, expectedAlpha[k][1]) << "segment " << k;
    }
    // The closing segment starts blue and ends red, taking both colours from the wrapped ends.
    EXPECT_EQ (d.segments[2].colourA.b, 1.0f);
    EXPECT_EQ (d.segments[2].colourB.r, 1.0f);
}

TEST_F (GlBatchGeometry, DegeneratePathsStayFinite)
{
    // Every direction here has zero length.
    const float samePoint[] = { 50, 50, 50, 50, 50, 50 };
    // Reverses on itself twice and then closes, so each join is a full turn back.
    const float backAndForth[] = { 0, 0, 10, 0, 0, 0, 10, 0 };
    batch.polylineSolid (samePoint, 3, 4, white, 1, false);
    batch.polylineSolid (samePoint, 3, 4, white, 1, true);
    batch.polylineSolid (backAndForth, 4, 4, white, 1, true);
    batch.strokeCircle (10, 10, 0, 2, white, 1, 8);
    batch.fillDisc (0, 0, 0, white, 1);
    const DecodedBatch d = decodeBatch (batch);
    EXPECT_TRUE (d.allFinite);
    // This only checks that something was emitted, not how much.
    EXPECT_GT (d.vertexCount, 0);
}

TEST_F (GlBatchGeometry, StrokeCircleIsAClosedPolylineRunningClockwiseOnScreen)
{
    struct Case { int segments; int drawn; };
    // Fewer than two segments draw nothing. Two segments give a two-point closed path with two
    // segments.
    const Case cases[] = { { 0, 0 }, { 1, 0 }, { 2, 2 }, { 3, 3 }, { 64, 64 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.segments);
        batch.resetQueue (800, 600);
        batch.strokeCircle (400, 300, 100, 4, red, 0.7f, c.segments);
        const DecodedBatch d = decodeBatch (batch);
        ASSERT_EQ ((int) d.segments.size(), c.drawn);
        for (int k = 0; k < c.drawn; ++k)
        {
            const auto& s = d.segments[(size_t) k];
            // Point k lies at angle k / segments times 2 pi, and 6.2831855 is 2 pi as a float.
            const float angle = (float) k / (float) c.segments * 6.2831855f;
            EXPECT_NEAR (s.a.x, 400 + 100 * std::cos (angle), 1e-3f);
            EXPECT_NEAR (s.a.y, 300 + 100 * std::sin (angle), 1e-3f);
            EXPECT_FLOAT_EQ (s.colourA.a, 0.7f);
            EXPECT_EQ (s.colourA.r, 1.0f);
        }
        if (c.drawn >= 3)
        {
            // A positive angle with y growing downwards puts the second point below the centre,
            // which is clockwise as seen on screen.
            EXPECT_GT (d.segments[0].b.y, 300.0f);  // y grows downwards: the second point is below
            // The last segment ends at angle 0, at (500, 300).
            EXPECT_NEAR (d.segments.back().b.x, 500.0f, 1e-3f);  // and the path closes at the first
        }
    }
}

// --- Text ------------------------------------------------------------------------

namespace
{
// A made-up glyph table with round numbers: every glyph 40 wide at height 80
// (mono) or 20 at 40 (sans), with cells numbered by character.
void fillTestAtlas (GlBatch& batch)
{
    // The loop fills both fonts. The sans test later reads vTop 0.5, which makes the sans font
    // index 1 here.
    for (int f = 0; f < 2; ++f)
    {
        AtlasFont& font = batch.textAtlas.fonts[f];
        font.height = f == monoFont ? 80.0f : 40.0f;
        // 95 entries cover characters 32..126, and a glyph's index is its character minus 32.
        for (int c = 0; c < 95; ++c)
        {
            AtlasGlyph& g = font.glyphs[c];
            // Sans advances repeat 20, 21, 22 by index: 'A' has index 33, so 33 % 3 = 0 and it
            // advances 20, while 'B' advances 21.
            g.advance = f == monoFont ? 40.0f : 20.0f + (float) (c % 3);
            // The cell is the advance plus 3 inset on each side, and its height is the font height
            // plus 2.
            g.cellWidth = g.advance + 6.0f;
            g.cellHeight = font.height + 2.0f;
            g.inset = 3.0f;
            // Each glyph gets its own u range, so a drawn quad shows which character it came from.
            g.uLeft = (float) c / 100.0f;
            g.uRight = (float) c / 100.0f + 0.005f;
            // The two fonts get separate v bands, 0..0.25 and 0.5..0.75.
            g.vTop = (float) f * 0.5f;
            g.vBottom = (float) f * 0.5f + 0.25f;
        }
    }
    // Text commands are expected to carry this texture id.
    batch.atlasTexture = 9;
}
} // namespace

TEST_F (GlBatchGeometry, TextWidthCountsTrackingAfterEveryCharacter)
{
    fillTestAtlas (batch);
    struct Case { const char* text; float size; int font; float tracking; float width; };
    // Scale is size over font height, so mono at size 40 is 0.5. Tracking counts after every
    // character, the last one included: "ABC" is 3 x (20 + 2) = 66. At size 80 with tracking -1 it
    // is 3 x (40 - 1) = 117. The two out-of-range bytes measure as two question marks, 2 x 40 =
    // 80.
    const Case cases[] = {
        { "", 40, monoFont, 2, 0 },
        { "A", 40, monoFont, 0, 20 },        // scale 0.5
        { "ABC", 40, monoFont, 2, 66 },      // 3 x (20 + 2)
        { "ABC", 80, monoFont, -1, 117 },
        { "AB", 40, sansFont, 0, 41 },       // scale 1: 'A' advances 20, 'B' 21
        { "\x01\x7f", 80, monoFont, 0, 80 },  // outside 32..126: measured as question marks
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_FLOAT_EQ (batch.textWidth (c.text, c.size, c.font, c.tracking), c.width);
    }
    // Null text measures 0, the same as empty text.
    EXPECT_EQ (batch.textWidth (nullptr, 40, monoFont, 2), 0.0f);
}

TEST_F (GlBatchGeometry, DrawTextAlignsTheMeasuredWidthIncludingTrailingTracking)
{
    fillTestAtlas (batch);
    // "abc" at size 40 (scale 0.5), tracking 4: width 3 x (20 + 4) = 72.
    struct Case { int align; float penStart; };
    // Centring starts the pen at 100 - 72 / 2, and right alignment at 100 - 72. The unknown value
    // 7 lays out like left alignment.
    const Case cases[] = { { alignLeft, 100 }, { alignCentre, 100 - 36 }, { alignRight, 100 - 72 }, { 7, 100 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.align);
        batch.resetQueue (800, 600);
        // drawText returns the measured width, trailing tracking included.
        EXPECT_FLOAT_EQ (batch.drawText ("abc", 100, 50, 40, white, 0.6f, c.align, monoFont, 4), 72.0f);
        const DecodedBatch d = decodeBatch (batch);
        ASSERT_EQ (d.textQuads.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
        {
            const auto& q = d.textQuads[i];
            // Each glyph moves the pen by 0.5 x 40 + 4 = 24.
            const float pen = c.penStart + (float) i * 24.0f;
            EXPECT_FLOAT_EQ (q.x, pen - 0.5f * 3.0f);   // the cell starts an inset left of the pen
            EXPECT_FLOAT_EQ (q.y, 50.0f);               // y is the top of the cell
            // At scale 0.5 the cell is 46 by 82, so the quad is 23 by 41.
            EXPECT_FLOAT_EQ (q.w, 0.5f * 46.0f);
            EXPECT_FLOAT_EQ (q.h, 0.5f * 82.0f);
            EXPECT_EQ (q.mode, textMaskMode);
            EXPECT_EQ (q.texture, 9u);
            EXPECT_FLOAT_EQ (q.colour.a, 0.6f);
        }
        if (c.align == alignCentre)
        {
            // Pen start and pen end (after the trailing tracking) are symmetric about x.
            const float end = c.penStart + 72.0f;
            // Centred, the text spans 64 to 136, which is symmetric about 100.
            EXPECT_FLOAT_EQ ((c.penStart + end) * 0.5f, 100.0f);
        }
    }
}

TEST_F (GlBatchGeometry, BytesOutsidePrintableAsciiBecomeQuestionMarks)
{
    fillTestAtlas (batch);
    // Glyphs are looked up by character minus 32.
    const AtlasGlyph& question = batch.textAtlas.fonts[monoFont].glyphs['?' - 32];
    const AtlasGlyph& a = batch.textAtlas.fonts[monoFont].glyphs['a' - 32];
    // "a", a control byte, DEL, the two bytes of a UTF-8 e-acute, "a".
    const char text[] = { 'a', '\x1f', '\x7f', '\xc3', '\xa9', 'a', 0 };
    // Size 80 against mono height 80 gives scale 1.
    batch.drawText (text, 0, 0, 80, white, 1, alignLeft, monoFont, 0);
    const DecodedBatch d = decodeBatch (batch);
    // Six quads, one per byte: the two UTF-8 bytes become two separate question marks.
    ASSERT_EQ (d.textQuads.size(), 6u);
    const float expectedU[] = { a.uLeft, question.uLeft, question.uLeft, question.uLeft, question.uLeft, a.uLeft };
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_FLOAT_EQ (d.textQuads[i].uLeft, expectedU[i]) << "byte " << i;
        // Every quad shares one vBottom because the whole mono font sits in one v band.
        EXPECT_FLOAT_EQ (d.textQuads[i].vBottom, question.vBottom);
    }
}

TEST_F (GlBatchGeometry, SansTextUsesItsOwnTable)
{
    fillTestAtlas (batch);
    batch.drawText ("A", 0, 0, 40, white, 1, alignLeft, sansFont, 0);
    const DecodedBatch d = decodeBatch (batch);
    ASSERT_EQ (d.textQuads.size(), 1u);
    EXPECT_FLOAT_EQ (d.textQuads[0].vTop, 0.5f);
    // At size 40 the sans scale is 1, so the height is the full 42 cell.
    EXPECT_FLOAT_EQ (d.textQuads[0].h, 42.0f);
}

TEST_F (GlBatchGeometry, EmptyOrMissingTextDrawsNothing)
{
    fillTestAtlas (batch);
    // Centring and tracking change nothing for empty text: it returns 0 and queues nothing.
    EXPECT_EQ (batch.drawText ("", 10, 10, 40, white, 1, alignCentre, monoFont, 3), 0.0f);
    EXPECT_EQ (batch.drawText (nullptr, 10, 10, 40, white, 1, alignCentre, monoFont, 3), 0.0f);
    EXPECT_TRUE (batch.commands.empty());
    EXPECT_TRUE (batch.vertices.empty());
}

TEST (TextAtlas, RasterisedLayoutFitsTheImageWithoutOverlaps)
{
    // Builds a real atlas image, unlike the made-up table used by the tests above.
    const TextAtlas atlas = rasteriseTextAtlas();
    ASSERT_TRUE (atlas.isRasterised());
    // The width is fixed at 1024, and the height is a multiple of 16 that matches the image.
    EXPECT_EQ (atlas.image.getWidth(), 1024);
    EXPECT_EQ (atlas.height % 16, 0);
    EXPECT_EQ (atlas.image.getHeight(), atlas.height);
    EXPECT_EQ (atlas.fonts[monoFont].height, 88.0f);
    EXPECT_EQ (atlas.fonts[sansFont].height, 44.0f);

    struct Cell { int x, y, w, h; };
    std::vector<Cell> cells;
    for (int f = 0; f < 2; ++f)
    {
        const AtlasFont& font = atlas.fonts[f];
        EXPECT_GT (font.ascent, 0.0f);
        EXPECT_LE (font.ascent, font.height);
        for (int c = 0; c < 95; ++c)
        {
            const AtlasGlyph& g = font.glyphs[c];
            SCOPED_TRACE (std::string ("font ") + std::to_string (f) + " char " + std::string (1, (char) (c + 32)));
            EXPECT_GT (g.advance, 0.0f);  // the space included
            // Cells follow the same layout as the made-up table, with advance and height rounded
            // up first.
            EXPECT_EQ (g.cellWidth, std::ceil (g.advance) + 6.0f);
            EXPECT_EQ (g.cellHeight, std::ceil (font.height) + 2.0f);
            EXPECT_EQ (g.inset, 3.0f);
            // Pixel cells are recovered by scaling u by 1024 and v by the atlas height, then
            // rounding.
            const Cell cell { (int) std::lround (g.uLeft * 1024), (int) std::lround (g.vTop * atlas.height),
                              (int) g.cellWidth, (int) g.cellHeight };
            // uRight and vBottom fall exactly on the far edge of the cell.
            EXPECT_NEAR (g.uRight * 1024, cell.x + cell.w, 1e-3);
            EXPECT_NEAR (g.vBottom * atlas.height, cell.y + cell.h, 1e-3);
            EXPECT_LE (cell.x + cell.w, 1024);
            EXPECT_LE (cell.y + cell.h, atlas.height);
            cells.push_back (cell);
        }
        // The monospaced font has one advance for every character.
        if (f == monoFont)
        {
            EXPECT_FLOAT_EQ (font.glyphs['W' - 32].advance, font.glyphs['i' - 32].advance);
        }
    }
    // Every pair among the 190 cells is checked for overlap.
    for (size_t i = 0; i < cells.size(); ++i)
        for (size_t j = i + 1; j < cells.size(); ++j)
        {
            // Two rectangles are apart when one lies wholly to one side of the other on either
            // axis.
            const bool apart = cells[i].x + cells[i].w <= cells[j].x || cells[j].x + cells[j].w <= cells[i].x
                               || cells[i].y + cells[i].h <= cells[j].y || cells[j].y + cells[j].h <= cells[i].y;
            EXPECT_TRUE (apart) << "cells " << i << " and " << j;
        }

    // Glyphs are drawn inside their cells: 'M' leaves ink, the space none.
    const auto inkIn = [&atlas] (const AtlasGlyph& g)
    {
        // A pixel counts as ink when its alpha is above 128.
        int ink = 0;
        const int x0 = (int) std::lround (g.uLeft * 1024), y0 = (int) std::lround (g.vTop * atlas.height);
        for (int y = y0; y < y0 + (int) g.cellHeight; ++y)
            for (int x = x0; x < x0 + (int) g.cellWidth; ++x)
                ink += atlas.image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
        return ink;
    };
    EXPECT_GT (inkIn (atlas.fonts[monoFont].glyphs['M' - 32]), 100);
    EXPECT_GT (inkIn (atlas.fonts[sansFont].glyphs['M' - 32]), 20);
    // Glyph 0 is the space, which must leave no ink in its cell.
    EXPECT_EQ (inkIn (atlas.fonts[monoFont].glyphs[0]), 0);
}

TEST (TextAtlas, TextMeasuresBeforeAnyAtlasExists)
{
    // A default-constructed batch, with no atlas rasterised or filled in.
    GlBatch batch;
    // A width of 3 is just three tracking steps of 1, so without an atlas the glyphs themselves
    // add nothing.
    EXPECT_FLOAT_EQ (batch.textWidth ("abc", 20, monoFont, 1), 3.0f);
    batch.resetQueue (100, 100);
    batch.drawText ("abc", 10, 10, 20, white, 1, alignCentre, sansFont, 0);
    // Drawing with no atlas must still give only finite numbers.
    EXPECT_TRUE (decodeBatch (batch).allFinite);
}

// --- Flushing -----------------------------------------------------------------

TEST_F (GlBatchGeometry, NewCommandPastTheThresholdFlushesFirstAndKeepsOrder)
{
    std::vector<std::vector<DrawCommand>> flushed;
    std::vector<size_t> flushedFloats;
    // The hook stands in for GL drawing and receives the vertices and commands of each flush.
    batch.flushHook = [&] (const std::vector<float>& v, const std::vector<DrawCommand>& c)
    {
        flushed.push_back (c);
        flushedFloats.push_back (v.size());
    };

    // 166,666 vertices are 1,499,994 floats: not more than the threshold.
    const int belowThreshold = GlBatch::flushThresholdFloats / GlBatch::floatsPerVertex;
    // beginCommand and pushVertex fill the stream directly, without going through a shape call.
    batch.beginCommand (flatMode, 0);
    for (int i = 0; i < belowThreshold; ++i)
        batch.pushVertex ((float) i, 0, 1, 1, 1, 1, 0, 0, 0);
    // The queue is exactly at the threshold and not over it, so opening the disc command does not
    // flush.
    batch.fillDisc (5, 5, 2, white, 1);  // new command, no flush
    EXPECT_TRUE (flushed.empty());
    ASSERT_EQ (batch.commands.size(), 2u);

    // The disc command keeps growing past the threshold without being split.
    for (int i = 0; i < 10; ++i)
        batch.fillDisc (5, 5, 2, white, 1);
    EXPECT_TRUE (flushed.empty());
    EXPECT_EQ (batch.commands.size(), 2u);

    // The next new command draws the queue first and starts a fresh one.
    batch.fillRect (0, 0, 1, 1, red, 1);
    ASSERT_EQ (flushed.size(), 1u);
    ASSERT_EQ (flushed[0].size(), 2u);
    EXPECT_EQ (flushed[0][0].mode, flatMode);
    EXPECT_EQ (flushed[0][1].mode, discEdgeMode);
    // 66 is the 11 discs at six vertices each.
    EXPECT_EQ (flushedFloats[0], (size_t) (belowThreshold + 66) * GlBatch::floatsPerVertex);
    ASSERT_EQ (batch.commands.size(), 1u);
    // The rect command starts again at float 0 in the emptied queue.
    EXPECT_EQ (batch.commands[0].firstFloat, 0);
    EXPECT_EQ (batch.commands[0].floatCount, 6 * GlBatch::floatsPerVertex);
    EXPECT_EQ (batch.vertices.size(), (size_t) 6 * GlBatch::floatsPerVertex);
    // Floats 2 and 3 are red and green, so red is 1 and green is 0.
    EXPECT_EQ (batch.vertices[2], 1.0f);  // the red rect is what remains
    EXPECT_EQ (batch.vertices[3], 0.0f);
}

TEST_F (GlBatchGeometry, FlushHandsOverOnlyNonEmptyQueuesAndAlwaysEmptiesIt)
{
    int calls = 0;
    batch.flushHook = [&] (const std::vector<float>&, const std::vector<DrawCommand>&) { ++calls; };

    batch.beginCommand (discEdgeMode, 0);  // a command with no vertices yet
    // With no vertices the hook is not called, but the empty command is still dropped.
    batch.flush();
    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (batch.commands.empty());

    batch.fillRect (0, 0, 1, 1, white, 1);
    batch.flush();
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (batch.vertices.empty());
    EXPECT_TRUE (batch.commands.empty());

    // After a flush the next primitive opens a new command even in the same mode.
    batch.fillRect (0, 0, 1, 1, white, 1);
    ASSERT_EQ (batch.commands.size(), 1u);
    // The command starts at 0 because the flush emptied the stream.
    EXPECT_EQ (batch.commands[0].firstFloat, 0);
}

TEST_F (GlBatchGeometry, FlushWithoutGlOrHookJustEmptiesTheQueue)
{
    batch.fillRect (0, 0, 10, 10, white, 1);
    batch.drawText ("x", 0, 0, 10, white, 1, alignLeft, monoFont, 0);
    batch.flush();
    EXPECT_TRUE (batch.vertices.empty());
    EXPECT_TRUE (batch.commands.empty());
    // flush sets lastMode to -1 even when there is no GL and no hook.
    EXPECT_EQ (batch.lastMode, -1);
}

TEST_F (GlBatchGeometry, BatchCaptureCollectsEveryFlushInOrder)
{
    // The capture installs itself on the batch and counts every flush.
    kavo::test::BatchCapture capture (batch);
    batch.fillRect (0, 0, 10, 10, white, 1);
    batch.flush();
    batch.setAdditive (true);
    batch.fillDisc (50, 50, 5, red, 1);
    const DecodedBatch d = capture.decode();
    // Only one explicit flush happens, yet the count is 2, so the disc still in the queue is taken
    // in by decode.
    EXPECT_EQ (capture.flushes, 2);
    ASSERT_EQ (d.commandCount, 2);
    ASSERT_EQ (d.rects.size(), 1u);
    ASSERT_EQ (d.discs.size(), 1u);
    EXPECT_FALSE (d.rects[0].additive);
    EXPECT_TRUE (d.discs[0].additive);
    // The disc's quad gives the two additive triangles, and the rect gives the two flat ones.
    EXPECT_EQ (d.trianglesWithBlend (true), 2);
    EXPECT_EQ (d.trianglesWithMode (flatMode), 2);
    EXPECT_FLOAT_EQ (d.discs[0].centre.x, 50.0f);
}
