// Every tile content that the factories make, driven through silence, full-scale
// noise and a seeded random programme at extreme tile sizes, time steps and
// settings: geometry must stay finite and bounded, colours in range, blending as
// each content's drawing rules say, hotspots only on meters.

#include "support/ContentHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

using namespace kavo;
using namespace kavo::test;

namespace
{

// Largest vertex count of one draw, from each content's drawing rules.
struct VertexBound
{
    int id;
    int maxVertices;
};

constexpr int quad = 6;  // vertices of one segment, disc, rectangle or glyph

const VertexBound vertexBounds[] = {
    { 0, 16 * 127 * quad },                  // 16 rows of 128 points
    { 1, (96 + 128 + 128) * quad },          // circle, 128 rays, 128 tip discs
    { 2, 26 * (55 + 55) * quad },            // 26 rows of a fill and a stroke over 56 points
    { 3, (2 * 720 + 96) * quad },            // two closed rings, one circle
    { 4, (1 + 2 * 511) * quad },             // centre line, two traces of 512 points
    { 5, 3000 * quad },                      // 3,000 discs
    { 6, (36 * 47 + 12 * 35) * quad },       // 36 rows of 48 points, 12 columns of 36
    { 7, 24 * 48 * quad },                   // at most 24 closed rings of 48 spokes
    { 8, (48 * 2 * 2 + 1) * quad },          // 48 bands, two sides, up and down; centre line
    { 9, (2 * 159 + 20) * quad },            // two strands of 160 points, 20 rungs
    { 10, 96 * (23 + 1) * quad },            // 96 trails of 24 points and 96 discs
    { 11, 900 * quad },                      // at most 900 drops
    { 12, 2 * 26 * 72 * quad },              // two sets of 26 circles of 72 segments
    { 13, 2399 * quad },                     // one line of 2,400 points
    { 14, (30 * 39 + 40 * 29) * quad },      // 30 rows of 40 points, 40 columns of 30
    { 15, 5 * 35 * 55 * 2 * quad },          // 5 levels x 35 x 55 cells, two segments each
    { 16, 7 * (95 + 95) * quad },            // 7 layers of a fill and a stroke over 96 points
    { 17, (299 + 1 + 600) * quad },          // trail of 300 points, head, at most 600 sparks
    { 18, 64 * 2 * quad },                   // 64 bars and 64 peak ticks
    { 19, (3 * 256 + 1) * quad },            // three closed outlines of 256 points, centre disc
    { 20, 4 * 199 * quad },                  // four threads of 200 points
    { 21, (14 * 128 + 1 + 96) * quad },      // up to 14 rings of 128 segments, hub, halo
    { 22, 1400 * quad },                     // 1,400 motes
    { 23, 5 * (119 + 119) * quad },          // five layers of a fill and a stroke over 120 points
    { 24, (94 * 93 / 2 + 94) * quad },      // links between every pair of 94 stars, 94 discs
    { 25, 719 * quad },                      // open spiral of 720 points
    { 26, (95 + 95 + 32) * quad },           // two edges of 96 points, 32 rungs
    { 27, (196 + 111 + 599 + 1) * quad },    // grid of a 3838 x 2158 tile at the smallest cell, trace, head
    { 28, (11 * 160 + 64 + 1) * quad },      // 11 rings of 160 segments, 64 spokes, hub
    { 29, 2 * 500 * quad },                  // two closed roses of 500 points
    { 30, 900 * 2 * quad },                  // 900 columns of two rectangles
    { 31, 3 * (3 + 3) * quad },              // three layers of two closed triangles
    { 32, 64 * 40 * quad },                  // at most 64 x 40 dashes
    { 33, (96 + 128 + 128) * quad + 128 * 3 }, // rays, glow ring, rim and a disc of 128 triangles
    { 34, (64 * 23 + 1) * quad },            // 64 threads of 24 points, the shuttle
    { 35, 1499 * quad },                     // one line of 1,500 points
    { 100, 1200 },                           // rectangles and short texts
    { 101, 1200 },
    { 102, 1200 },                           // short texts only
    { 103, (2 * 2999 + 540 + 120) * quad },  // two plots of 3,000 points, target dashes, grid and texts
    { 104, (3 * 255 + 120) * quad },         // fill, curve and peak trace over 256 points, grid and texts
    { 105, 60 * quad },                      // two image quads, ticks and texts
    { 106, (128 + 4 + 2500 + 3 + 40) * quad }, // ring, four diameters, 2,500 trace discs, bar and texts
    { 107, (2999 + 6 + 50) * quad },         // plot of 3,000 points, tint, grid and texts
    { 108, (8 * 11 + 40) * quad },           // eight rows of a label, track, bar and tick; captions
    { 109, (2 * 1983 + 60) * quad },         // grid, two traces of 1,984 points, texts
    { 110, (2999 + 120) * quad },            // plot of 3,000 points, grid, figures and texts
    { 111, (11 + 11 * (15 + 39 + 1)) * quad }, // title, RESET and 11 rows of caption, value and separator
    { 112, 120 * quad },                     // seven bands of guide, bar, mark and name; grid and header
    { 113, 6 * (15 + 23) * quad },           // six captions and values
};

// A content without its own bound may queue at most one flush worth of floats.
int vertexBoundFor (int id)
{
    for (const auto& b : vertexBounds)
        if (b.id == id)
            return b.maxVertices;
    return GlBatch::flushThresholdFloats / GlBatch::floatsPerVertex;
}

// Visuals draw additively except the hiding fills and the faint grid that their
// rules draw over (flat fills of ridges, dune, cardio and eclipse); meters draw
// over except the additive trace discs of the goniometer.
bool blendAsExpected (int id, const DrawCommand& command)
{
    if (isMeterId (id))
        return command.additive == 0 || (id == 106 && command.mode == discEdgeMode);
    if (command.additive == 1)
        return true;
    const bool mayFillOver = id == 2 || id == 23 || id == 27 || id == 33;
    return mayFillOver && command.mode == flatMode;
}

struct TileSize
{
    float w, h;
};

const TileSize tileSizes[] = {
    { 1.0f, 1.0f }, { 2.0f, 3.0f }, { 37.0f, 11.0f }, { 1.0f, 900.0f },
    { 320.0f, 180.0f }, { 958.0f, 538.0f }, { 3838.0f, 1.0f }, { 3838.0f, 2158.0f },
};
const float timeSteps[] = { 0.0f, 1.0f / 60.0f, 0.1f, 0.3f };
// Ends and middle of the editor's ranges.
const float sensitivities[] = { 1.0f, 0.5f, 1.8f };
const float lineWeights[] = { 1.0f, 2.5f, 0.5f };

struct Tile
{
    int id;
    std::unique_ptr<Content> content;
    float time = 0.0f;
};

std::vector<Tile> makeEveryContent()
{
    std::vector<Tile> tiles;
    for (int id = 0; id < 36; ++id)
        if (auto c = createVisual (id))
            tiles.push_back ({ id, std::move (c) });
    for (int id = 100; id <= 113; ++id)
        if (auto c = createMeter (id))
            tiles.push_back ({ id, std::move (c) });
    return tiles;
}

// The first fault of a frame, or an empty string.
std::string checkFrame (int id, const QueuedFrame& frame, int hotspotTile)
{
    std::ostringstream fault;
    const int vertexCount = (int) (frame.vertices.size() / GlBatch::floatsPerVertex);
    if (vertexCount > vertexBoundFor (id))
    {
        fault << vertexCount << " vertices, bound " << vertexBoundFor (id);
        return fault.str();
    }
    for (size_t v = 0; v + GlBatch::floatsPerVertex <= frame.vertices.size(); v += GlBatch::floatsPerVertex)
    {
        const float* f = frame.vertices.data() + v;
        for (int k = 0; k < GlBatch::floatsPerVertex; ++k)
            if (! std::isfinite (f[k]))
                return "a vertex is not finite";
        for (int c = 2; c < 5; ++c)
            if (! (f[c] >= 0.0f && f[c] <= 1.0f))
                return "a colour channel lies outside 0..1";
        if (! (f[5] >= 0.0f))
            return "an alpha is negative";
    }
    for (const auto& command : frame.commands)
        if (! blendAsExpected (id, command))
        {
            fault << "command of mode " << command.mode << " blended " << (command.additive ? "additive" : "over");
            return fault.str();
        }
    if (! isMeterId (id) && ! frame.hotspots.empty())
        return "a visual registered a hotspot";
    for (const auto& h : frame.hotspots)
        if (! (std::isfinite (h.x) && std::isfinite (h.y) && std::isfinite (h.w) && std::isfinite (h.h))
            || h.tile != hotspotTile)
            return "a hotspot is not finite or names another tile";
    return {};
}

void sweep (const StereoSignal& signal, int frames)
{
    ContentHarness harness;
    SignalFeed feed (harness);
    auto tiles = makeEveryContent();
    ASSERT_FALSE (tiles.empty());

    std::map<int, std::string> firstFault;
    for (int f = 0; f < frames; ++f)
    {
        harness.sensitivity = sensitivities[(f / 97) % 3];
        feed.loudnessTarget = (f / 53) % numLoudnessTargets;
        feed.playFrame (signal.left, signal.right);

        harness.paletteIndex = (f / 31) % numPalettes;
        harness.lineWeight = lineWeights[(f / 71) % 3];
        harness.hotspotTile = f % 5;

        for (auto& tile : tiles)
        {
            if (firstFault.count (tile.id) != 0)
                continue;
            const float dt = timeSteps[f % 4];
            const TileSize size = tileSizes[(f / 4 + tile.id) % 8];
            tile.time += dt;
            harness.time = tile.time;
            harness.dt = dt;
            const float x = (float) (f % 7) + 1.0f, y = (float) (f % 3) * 20.0f + 35.0f;
            const QueuedFrame frame = harness.drawQueued (*tile.content, x, y, size.w, size.h);
            const std::string fault = checkFrame (tile.id, frame, harness.hotspotTile);
            if (! fault.empty())
            {
                std::ostringstream where;
                where << "content " << tile.id << ", frame " << f << ", tile " << size.w << " x " << size.h
                      << ", dt " << dt << ": " << fault;
                firstFault[tile.id] = where.str();
            }
        }
    }

    for (const auto& [id, fault] : firstFault)
        ADD_FAILURE() << fault;
}

constexpr int framesPerSignal = 1200;
constexpr int signalLength = 48000 * 8;

} // namespace

TEST (ContentSweep, Silence)
{
    sweep (silenceSignal (48000), framesPerSignal);
}

TEST (ContentSweep, FullScaleNoise)
{
    sweep (noiseSignal (signalLength, 11u), framesPerSignal);
}

TEST (ContentSweep, SeededRandomProgramme)
{
    sweep (randomSignal (signalLength, 20240611u), framesPerSignal);
}
