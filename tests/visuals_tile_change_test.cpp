// A tile's content is drawn in another rectangle when a film starts or ends, when
// the window is resized and when a layout change moves the tile. Every visual
// drawn a while in one rectangle must draw, in its first frame in the next, what
// a twin of the same seed that always stood there draws with the same audio:
// positions, speeds and lengths kept in pixels from frame to frame follow the
// tile instead of streaking in from where it stood.

#include "support/ContentHarness.h"
#include "visuals/TilePlacement.h"
#include "visuals/VBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace kavo;
using namespace kavo::test;

namespace
{

// Inset tiles at the bottom left of a 3 x 3 layout: in a 1280 x 720 window, in a
// 1080 x 1920 film, and in the window grown to 1920 x 1080; and the top right
// tile of the window.
constexpr TileBox windowTile { 1.0f, 481.0f, 424.67f, 238.0f };
constexpr TileBox filmTile { 1.0f, 1281.0f, 358.0f, 638.0f };
constexpr TileBox grownWindowTile { 1.0f, 721.0f, 638.0f, 358.0f };
constexpr TileBox topRightTile { 854.33f, 1.0f, 424.67f, 238.0f };

struct TileMove
{
    const char* name;
    TileBox from, to;
};

const TileMove tileMoves[] = {
    { "film starts", windowTile, filmTile },
    { "film ends", filmTile, windowTile },
    { "window grows", windowTile, grownWindowTile },
    { "layout moves the tile", windowTile, topRightTile },
};

// Frames drawn in the first rectangle: enough for full trails, falling drops,
// sparks and rings in flight and threads swinging.
constexpr int framesBeforeTheMove = 90;

// A vertex of the moved content may lie this far from its twin's: the float
// rounding of state carried over and integrated since (about 0.01 px), well
// below the pixels by which state left as it was puts the smallest fault off.
constexpr float vertexTolerance = 0.1f;

// Nothing may reach further outside both the tile and the twin's drawing than a
// mote's disc or a line's half width.
constexpr float outsideTolerance = 4.0f;

// Items whose life ends at a place that depends on the tile's shape may be gone
// in the moved content while the twin still shows them: rain drops leave once
// their tails have passed the bottom, and the tails follow the text scale, not
// the height. The moved content draws at least this share of what the twin draws.
constexpr float leastShareOfTheTwin = 0.75f;

// Nebula keeps its motes as shares of the tile, but they drift as far across its
// height as across its width, so in a tile of another shape they drift along
// other paths: only where they lie is compared, not each mote with its twin's.
constexpr int nebulaId = 22;

struct Vertex
{
    float x, y;
};

using Triangle = std::array<Vertex, 3>;

std::vector<Triangle> triangles (const QueuedFrame& frame)
{
    std::vector<Triangle> out;
    constexpr size_t stride = GlBatch::floatsPerVertex;
    for (size_t v = 0; v + 3 * stride <= frame.vertices.size(); v += 3 * stride)
    {
        const float* f = frame.vertices.data() + v;
        out.push_back ({ Vertex { f[0], f[1] }, Vertex { f[stride], f[stride + 1] },
                         Vertex { f[2 * stride], f[2 * stride + 1] } });
    }
    return out;
}

bool sameTriangle (const Triangle& a, const Triangle& b)
{
    for (size_t k = 0; k < 3; ++k)
        if (! (std::hypot (a[k].x - b[k].x, a[k].y - b[k].y) <= vertexTolerance))
            return false;
    return true;
}

// The first way in which a frame differs from its twin's, or an empty string:
// a vertex outside the tile and the twin's drawing, a triangle that the twin
// does not draw (in the same order), or too little of what the twin draws.
std::string differenceFromTwin (int id, const std::vector<Triangle>& moved, const std::vector<Triangle>& twin,
                                const TileBox& tile)
{
    float left = tile.x, top = tile.y, right = tile.x + tile.w, bottom = tile.y + tile.h;
    for (const Triangle& t : twin)
        for (const Vertex& v : t)
        {
            left = std::min (left, v.x);
            top = std::min (top, v.y);
            right = std::max (right, v.x);
            bottom = std::max (bottom, v.y);
        }
    int outside = 0;
    for (const Triangle& t : moved)
        for (const Vertex& v : t)
            if (! (v.x >= left - outsideTolerance && v.x <= right + outsideTolerance && v.y >= top - outsideTolerance
                   && v.y <= bottom + outsideTolerance))
                ++outside;

    std::ostringstream fault;
    if (outside > 0)
    {
        fault << outside << " of " << 3 * moved.size() << " vertices lie outside the tile and the twin's drawing";
        return fault.str();
    }
    if (id == nebulaId)
        return {};

    // Every triangle in turn must be one of the twin's, found in the same order.
    size_t next = 0;
    for (size_t i = 0; i < moved.size(); ++i)
    {
        while (next < twin.size() && ! sameTriangle (moved[i], twin[next]))
            ++next;
        if (next == twin.size())
        {
            fault << "triangle " << i << " of " << moved.size() << " at " << moved[i][0].x << ", " << moved[i][0].y
                  << " is none of the twin's " << twin.size();
            if (i < twin.size())
                fault << " (the twin's " << i << " lies at " << twin[i][0].x << ", " << twin[i][0].y << ")";
            return fault.str();
        }
        ++next;
    }
    if ((float) moved.size() < leastShareOfTheTwin * (float) twin.size())
        fault << "draws " << moved.size() << " triangles of the twin's " << twin.size();
    return fault.str();
}

} // namespace

TEST (TilePlacement, GivesAStepOnlyWhenTheRectangleDiffersFromThePreviousDraw)
{
    ContentHarness harness;
    TilePlacement placement;
    EXPECT_FALSE (placement.moved (harness.context (10.0f, 20.0f, 300.0f, 200.0f)).has_value()) << "first draw";
    EXPECT_FALSE (placement.moved (harness.context (10.0f, 20.0f, 300.0f, 200.0f)).has_value()) << "same rectangle";

    // Another text scale alone is no step of the tile.
    DrawContext rescaled = harness.context (10.0f, 20.0f, 300.0f, 200.0f);
    rescaled.uiScale *= 2.0f;
    EXPECT_FALSE (placement.moved (rescaled).has_value()) << "text scale only";

    struct Step
    {
        const char* what;
        TileBox to;
    };
    const Step steps[] = {
        { "x", { 11.0f, 20.0f, 300.0f, 200.0f } },
        { "y", { 11.0f, 20.5f, 300.0f, 200.0f } },
        { "width", { 11.0f, 20.5f, 301.0f, 200.0f } },
        { "height", { 11.0f, 20.5f, 301.0f, 100.0f } },
    };
    DrawContext previous = rescaled;
    for (const Step& step : steps)
    {
        const DrawContext ctx = harness.context (step.to.x, step.to.y, step.to.w, step.to.h);
        const auto change = placement.moved (ctx);
        ASSERT_TRUE (change.has_value()) << step.what;
        EXPECT_EQ (change->from.x, previous.x) << step.what;
        EXPECT_EQ (change->from.y, previous.y) << step.what;
        EXPECT_EQ (change->from.w, previous.w) << step.what;
        EXPECT_EQ (change->from.h, previous.h) << step.what;
        EXPECT_EQ (change->from.uiScale, previous.uiScale) << step.what;
        EXPECT_EQ (change->to.x, ctx.x) << step.what;
        EXPECT_EQ (change->to.h, ctx.h) << step.what;
        EXPECT_EQ (change->to.uiScale, ctx.uiScale) << step.what;
        EXPECT_FALSE (placement.moved (ctx).has_value()) << step.what << ", drawn again in place";
        previous = ctx;
    }
}

TEST (TileChange, EveryVisualDrawsInItsNewRectangleWhatATwinThatAlwaysStoodThereDraws)
{
    const auto signal = noiseSignal (48000 * 4, 5u);
    for (const TileMove& move : tileMoves)
    {
        ContentHarness harness;
        SignalFeed feed (harness);
        std::vector<std::unique_ptr<Content>> moved, twins;
        for (int id = 0; id < numVisuals; ++id)
        {
            moved.push_back (createVisual (id));
            twins.push_back (createVisual (id));
        }

        for (int frame = 0; frame <= framesBeforeTheMove; ++frame)
        {
            feed.playFrame (signal.left, signal.right);
            // Kicks and onsets rise now and then, so that rings and sparks are in flight.
            harness.features->onset = (frame % 20) == 5 ? 1.0f : 0.0f;
            harness.features->kick = (frame % 30) == 7 ? 1.0f : 0.0f;
            harness.time += harness.dt;
            const TileBox& here = frame < framesBeforeTheMove ? move.from : move.to;
            const TileBox& there = move.to;
            for (int id = 0; id < numVisuals; ++id)
            {
                const auto movedFrame
                    = triangles (harness.drawQueued (*moved[(size_t) id], here.x, here.y, here.w, here.h));
                const auto twinFrame
                    = triangles (harness.drawQueued (*twins[(size_t) id], there.x, there.y, there.w, there.h));
                if (frame == framesBeforeTheMove)
                {
                    const std::string fault = differenceFromTwin (id, movedFrame, twinFrame, there);
                    EXPECT_TRUE (fault.empty()) << visualNames[id] << " (" << id << "), " << move.name << ": " << fault;
                }
            }
        }
    }
}
