#include "visuals/V_Orbit.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"
#include "render/TimeStep.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

void V_Orbit::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    GlBatch& batch = *ctx.batch;
    const float cx = ctx.x + ctx.w / 2.0f, cy = ctx.y + ctx.h / 2.0f;
    const float m = std::min (ctx.w, ctx.h);
    const float step = integrationStep (ctx.dt);
    constexpr float twoPi = 6.2831853f;

    batch.setAdditive (true);

    // Seeded start angles, every trail gathered at the centre.
    if (! started)
    {
        started = true;
        for (int i = 0; i < bodies; ++i)
        {
            angle[i] = twoPi * random();
            std::fill (std::begin (trail[i]), std::end (trail[i]), Position { cx, cy });
        }
    }

    // Trails are kept in pixels; when the tile moves or changes size they follow
    // it, their offsets from the centre scaled with the shorter side as the
    // circles are, instead of streaking in from where the tile stood.
    if (const auto change = placement.moved (ctx))
    {
        const float scale = change->shorterSideRatio();
        const float fromX = change->from.centreX(), fromY = change->from.centreY();
        for (auto& positions : trail)
            for (Position& q : positions)
                q = { cx + (q.x - fromX) * scale, cy + (q.y - fromY) * scale };
    }

    head = (head + 1) % trailLength;

    for (int i = 0; i < bodies; ++i)
    {
        const float v = features.bandFast[i];
        // Odd bands turn one way, even bands the other and slower. The angle is
        // kept within one turn so that hours of turning lose no float precision,
        // and a turn that is not finite (a NaN band) is skipped.
        const float turn = (0.25f + 2.6f * v) * step * ((i % 2) == 1 ? 1.0f : -0.8f);
        if (std::isfinite (turn))
            angle[i] = std::fmod (angle[i] + turn, twoPi);

        const float r = (0.06f + 0.44f * (float) i / 95.0f) * m;
        const Position p { cx + r * std::cos (angle[i]), cy + r * std::sin (angle[i]) };
        trail[i][head] = p;

        const Rgb colour = paletteColour (palette, (float) i / 95.0f);
        clearPoints();
        for (int k = 0; k < trailLength; ++k)
        {
            const Position& q = trail[i][(head + k + 1) % trailLength];  // oldest to newest
            addPoint (q.x, q.y);
            addColour (colour, ((float) k / 23.0f) * (0.3f + 0.7f * v));
        }
        strokeColoured (ctx, 1.3f);

        batch.fillDisc (p.x, p.y, 1.5f + 3.5f * v, colour, 0.5f + 0.5f * v);
    }
}

} // namespace kavo
