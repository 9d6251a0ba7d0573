#pragma once

#include "render/Content.h"
#include "render/Rgb.h"

#include <cstdint>
#include <vector>

class FeatureAnalyser;

namespace kavo
{

// Lower-case tile names of the visuals, indexed by id.
extern const char* const visualNames[numVisuals];

// Base of every visual: two scratch lists for the line being built, a private
// random generator (the same sequence for every new object) and two trigger
// memories. Visuals draw additively, advance their own state first and then
// queue their lines.
class VBase : public Content
{
public:
    static constexpr uint32_t rngSeed = 22695477u;

    // Appends one point (x, y) to points.
    void addPoint (float x, float y);

    // Appends one per-point colour (r, g, b, alpha) to extraPoints.
    void addColour (const Rgb& colour, float alpha);

    // Empties points and extraPoints before a new line.
    void clearPoints() noexcept;

    // Draws points as one polyline of width * lineWeight in one colour. Fewer
    // than two points draw nothing.
    void strokePoints (const DrawContext& ctx, float width, const Rgb& colour, float alpha, bool closed);

    // Draws points as one polyline of width * lineWeight with the per-point
    // colours of extraPoints. Fewer than two points draw nothing.
    void strokeColoured (const DrawContext& ctx, float width, bool closed = false);

    // One draw of the generator: uniform in [0, 1) with 24 bits.
    float random() noexcept;

    // Frame pacing of the row histories: true when frameCount is even (a row is
    // captured on every second frame, the first included); then counts the frame.
    static bool countHistoryFrame (int& frameCount) noexcept;

    // bandFast read at a fractional position u in 0..1 (linear between bands).
    static float band (const FeatureAnalyser& features, float u) noexcept;
    // The mean of bandFast over the bands lo up to hi - 1 (lo < hi).
    static float bandMean (const FeatureAnalyser& features, int lo, int hi) noexcept;

    std::vector<float> points;
    std::vector<float> extraPoints;
    uint32_t rng = rngSeed;
    float lastTrigger2 = 0.0f;
    float lastTrigger = 0.0f;
};

} // namespace kavo
