/*
 * Shared helpers for the visuals: a name per visual, a flat point list with a parallel RGBA list
 * for building polylines for the GL batch, a counter that alternates frames, a small random
 * generator, and readers of the analyser's fast bands. Points and colours pile up across addPoint
 * and addColour calls until clearPoints; the stroke calls draw what is held without clearing it.
 */
#include "visuals/VBase.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <climits>

namespace kavo
{

const char* const visualNames[numVisuals] = {
    "floor", "burst", "ridges", "ring", "scope", "stereo",
    "terrain", "tunnel", "mirror", "helix", "orbit", "rain",
    "moire", "harmonograph", "lattice", "contour", "strata", "comet",
    "bands", "bloom", "weave", "pulse", "nebula", "dune",
    "constellation", "spiral", "ribbon", "cardio", "halo", "rose",
    "tide", "prism", "static", "eclipse", "loom", "glyph",
};

void VBase::addPoint (float x, float y)
{
    // Points are stored flat as x then y, so n points take 2n floats.
    points.push_back (x);
    points.push_back (y);
}

void VBase::addColour (const Rgb& colour, float alpha)
{
    // Four floats per point, in step with the points added.
    extraPoints.push_back (colour.r);
    extraPoints.push_back (colour.g);
    extraPoints.push_back (colour.b);
    extraPoints.push_back (alpha);
}

void VBase::clearPoints() noexcept
{
    points.clear();
    extraPoints.clear();
}

void VBase::strokePoints (const DrawContext& ctx, float width, const Rgb& colour, float alpha, bool closed)
{
    const int n = (int) (points.size() / 2);
    if (n < 2)
        return;
    // The width is scaled by the context's lineWeight; fewer than two points draws nothing.
    ctx.batch->polylineSolid (points.data(), n, width * ctx.lineWeight, colour, alpha, closed);
}

void VBase::strokeColoured (const DrawContext& ctx, float width, bool closed)
{
    // A colour list shorter than the point list draws only the points it covers.
    const int n = (int) std::min (points.size() / 2, extraPoints.size() / 4);
    if (n < 2)
        return;
    ctx.batch->polyline (points.data(), extraPoints.data(), n, width * ctx.lineWeight, closed);
}

bool VBase::countHistoryFrame (int& frameCount) noexcept
{
    // Even counts capture, so history is taken on every second frame.
    const bool capture = (frameCount % 2) == 0;
    // Wraps from INT_MAX (odd) to 0 (even), so the alternation never breaks.
    frameCount = frameCount == INT_MAX ? 0 : frameCount + 1;
    return capture;
}

float VBase::random() noexcept
{
    // A linear congruential step; the top 24 bits (rng >> 8) divided by 2^24 give a value in [0,
    // 1).
    rng = rng * 1664525u + 1013904223u;
    return (float) (rng >> 8) / 16777216.0f;
}

float VBase::band (const FeatureAnalyser& features, float u) noexcept
{
    const float clamped = u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f;
    // u from 0 to 1 spans bands 0 to 95; u = 0.5 gives p = 47.5, the mean of bands 47 and 48.
    const float p = clamped * 95.0f;
    const int i = (int) p;
    const float f = p - (float) i;
    // At u = 1, i is 95 and f is 0, so next is held at 95 to avoid reading past the last band.
    const int next = i + 1 < 95 ? i + 1 : 95;
    return (1.0f - f) * features.bandFast[i] + f * features.bandFast[next];
}

float VBase::bandMean (const FeatureAnalyser& features, int lo, int hi) noexcept
{
    float sum = 0.0f;
    for (int k = lo; k < hi; ++k)
        sum += features.bandFast[k];
    // The range is half-open [lo, hi); callers pass hi > lo.
    return sum / (float) (hi - lo);
}

} // namespace kavo
