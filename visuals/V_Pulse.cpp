#include "visuals/V_Pulse.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"
#include "render/TimeStep.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

void V_Pulse::fireOnEdge (float trigger, float& previous, const PulseRing& ring)
{
    if (trigger > triggerLevel && previous < triggerLevel && (int) rings.size() < maxRings)
        rings.push_back (ring);
    // A NaN pulse is remembered as quiet, so the next real pulse still fires.
    previous = std::isnan (trigger) ? 0.0f : trigger;
}

void V_Pulse::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    GlBatch& batch = *ctx.batch;
    const float cx = ctx.x + ctx.w / 2.0f, cy = ctx.y + ctx.h / 2.0f;
    const float m = std::min (ctx.w, ctx.h);

    batch.setAdditive (true);

    // Radii are kept in pixels; when the tile changes size they scale with its
    // shorter side, as the rings grow.
    if (const auto change = placement.moved (ctx))
        for (PulseRing& ring : rings)
            ring.radius *= change->shorterSideRatio();

    fireOnEdge (features.kick, lastTrigger2, { 0.04f * m, 1.0f, 3.0f });
    fireOnEdge (features.onset, lastTrigger, { 0.04f * m, 0.7f, 1.2f });

    const float dt = integrationStep (ctx.dt);
    for (PulseRing& ring : rings)
    {
        ring.radius += m * dt * 0.55f;
        ring.life -= dt * 0.75f;
    }
    // Survivors keep their birth order.
    rings.erase (std::remove_if (rings.begin(), rings.end(), [] (const PulseRing& r) { return r.life <= 0.0f; }),
                 rings.end());

    for (const PulseRing& ring : rings)
        batch.strokeCircle (cx, cy, ring.radius, (ring.life * ring.weight + 0.8f) * ctx.lineWeight,
                            paletteColour (palette, 1.0f - ring.life), 0.8f * std::pow (ring.life, 1.5f), 128);

    batch.fillDisc (cx, cy, (0.08f * features.level + 0.015f) * m, paletteColour (palette, 0.5f), 0.85f);
    batch.strokeCircle (cx, cy, (0.12f * features.level + 0.05f) * m, ctx.lineWeight,
                        paletteColour (palette, 0.3f), 0.3f, 96);
}

} // namespace kavo
