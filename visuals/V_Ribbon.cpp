/*
 * Draws a twisted ribbon in perspective whose height along its length traces a smoothed peak
 * envelope. Each draw first updates the envelope from newMax and pushes it into the history. It
 * then projects both edges for every stored value through the project lambda, which turns the
 * model about the vertical axis with time and tilts it by a fixed 0.3 rad. Two coloured edge
 * strokes and the rungs follow. They share one point list, so each is cleared before it is filled.
 */
#include "visuals/V_Ribbon.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

void V_Ribbon::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float cx = ctx.x + ctx.w / 2.0f, cy = ctx.y + ctx.h / 2.0f;
    const float m = std::min (ctx.w, ctx.h);

    ctx.batch->setAdditive (true);

    // Fast attack, slow release. A non-finite peak holds the envelope, so one bad
    // frame cannot spoil the whole history.
    const float v = std::min (features.newMax * 2.2f * (0.5f * ctx.sensitivity + 0.5f), 1.0f);
    if (std::isfinite (v))
        envelope += (v - envelope) * (envelope < v ? 0.5f : 0.15f);
    history.push ({ envelope });
    const int n = history.size();

    // The ribbon turns about the vertical axis and is tilted towards the viewer.
    const float scale = 1.25f * m;
    const float cosTurn = std::cos (0.25f * ctx.time), sinTurn = std::sin (0.25f * ctx.time);
    const float cosTilt = std::cos (0.3f), sinTilt = std::sin (0.3f);
    const auto project = [&] (float mx, float my, float mz, float* out)
    {
        const float xr = mz * cosTurn - mx * sinTurn;
        const float zr = mx * cosTurn + mz * sinTurn;
        const float depth = zr * cosTilt + my * sinTilt;
        const float yr = my * cosTilt - zr * sinTilt;
        // Perspective divide. For these model coordinates the depth stays within about ±1.6, so
        // the 3.2 offset keeps the divisor positive.
        const float k = scale / (depth + 3.2f);
        out[0] = cx + xr * k;
        out[1] = cy + yr * k;
    };

    // Both edges as x, y pairs, newest value first (model x = 1.3).
    float edgeA[2 * maxValues], edgeB[2 * maxValues];
    for (int f = 0; f < n; ++f)
    {
        // g runs from 1.3 at the newest value to -1.3 at f = 95, the oldest slot of a full
        // history. With fewer values the ribbon ends short of -1.3. The history holds at most
        // maxValues values, which is what the edge arrays are sized for.
        const float g = 1.3f - 2.6f * (float) f / 95.0f;
        // The twist angle advances along the ribbon and with time, so the twist travels along it.
        const float q = 2.2f * g + 0.8f * ctx.time;
        // An envelope of 0.4 sits at model height zero. Because of the minus sign, a larger
        // envelope moves the edge towards smaller screen y.
        const float lift = -(history.fromNewest (f)[0] - 0.4f) * 0.9f;
        const float sq = std::sin (q), cq = std::cos (q);
        // The two edges are opposite points of a circle of radius 0.26 around the centreline, so
        // the ribbon is 0.52 wide and twists as q changes.
        project (g, lift + 0.26f * sq, 0.26f * cq, edgeA + 2 * f);
        project (g, lift - 0.26f * sq, -0.26f * cq, edgeB + 2 * f);
    }

    clearPoints();
    for (int f = 0; f < n; ++f)
    {
        const float t = (float) f / 95.0f;
        addPoint (edgeA[2 * f], edgeA[2 * f + 1]);
        // Colour runs along the palette from the newest value to the oldest. Alpha falls from 0.75
        // to 0.375 at f = 95.
        addColour (paletteColour (palette, t), 0.75f * (1.0f - 0.5f * t));
    }
    strokeColoured (ctx, 1.3f, false);

    clearPoints();
    for (int f = 0; f < n; ++f)
    {
        const float t = (float) f / 95.0f;
        addPoint (edgeB[2 * f], edgeB[2 * f + 1]);
        // The second edge uses the palette reversed and is fainter.
        addColour (paletteColour (palette, 1.0f - t), 0.6f * (1.0f - 0.5f * t));
    }
    strokeColoured (ctx, 1.3f, false);

    // A rung across every third value.
    for (int f = 0; f < n; f += 3)
    {
        clearPoints();
        addPoint (edgeA[2 * f], edgeA[2 * f + 1]);
        addPoint (edgeB[2 * f], edgeB[2 * f + 1]);
        // A rung's alpha follows the envelope of its own value, from 0.15 up to 0.55.
        strokePoints (ctx, 0.9f, paletteColour (palette, (float) f / 95.0f), 0.4f * history.fromNewest (f)[0] + 0.15f,
                      false);
    }
}

} // namespace kavo
