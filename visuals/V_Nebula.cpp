#include "visuals/V_Nebula.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"
#include "render/TimeStep.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

float V_Nebula::wrapUnit (float v) noexcept
{
    if (v < 0.0f)
        v += 1.0f;
    if (v > 1.0f)
        v -= 1.0f;
    // A step longer than the tile (long frames, very flat tiles) still lands inside.
    if (v < 0.0f || v > 1.0f)
        v -= std::floor (v);
    return v;
}

float V_Nebula::flowAngle (float x, float y, int band, float time) noexcept
{
    return 2.2f * std::cos (2.7f * y - 0.15f * time) + 2.2f * std::sin (0.2f * time + 3.1f * x) + 0.03f * (float) band;
}

void V_Nebula::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    GlBatch& batch = *ctx.batch;
    const float x = ctx.x, y = ctx.y, w = ctx.w, h = ctx.h;
    const float time = ctx.time;

    batch.setAdditive (true);

    if (particles.empty())
    {
        particles.reserve (numParticles);
        for (int i = 0; i < numParticles; ++i)
        {
            NebulaParticle p;
            p.x = random();
            p.y = random();
            p.band = i % FeatureAnalyser::numBands;
            particles.push_back (p);
        }
    }

    const float dt = integrationStep (ctx.dt);
    // A vertical step covers as many pixels as the same horizontal one.
    const float aspect = w / std::max (h, 1.0f);
    for (NebulaParticle& p : particles)
    {
        const float b = features.bandFast[p.band];
        const float g = flowAngle (p.x, p.y, p.band, time);
        const float step = (0.14f * b + 0.015f) * dt;
        const float nx = p.x + std::cos (g) * step;
        const float ny = p.y + std::sin (g) * step * aspect;
        float crossedX = 0.0f, crossedY = 0.0f;  // +1 out past the right or bottom edge, -1 past the opposite one
        // A step from a NaN or infinite band leaves the mote where it was.
        if (std::isfinite (nx))
        {
            p.x = wrapUnit (nx);
            if (p.x != nx)
                crossedX = nx > 1.0f ? 1.0f : -1.0f;
        }
        if (std::isfinite (ny))
        {
            p.y = wrapUnit (ny);
            if (p.y != ny)
                crossedY = ny > 1.0f ? 1.0f : -1.0f;
        }
        // The flow does not repeat across the tile: where it points out of both
        // opposite edges, a mote that crossed would be tossed back and forth
        // across the seam and motes would pile up along the edges. Such a mote
        // starts again at a random point instead.
        if (crossedX != 0.0f || crossedY != 0.0f)
        {
            const float back = flowAngle (p.x, p.y, p.band, time);
            if (crossedX * std::cos (back) < 0.0f || crossedY * std::sin (back) < 0.0f)
            {
                p.x = random();
                p.y = random();
            }
        }

        batch.fillDisc (x + p.x * w, y + p.y * h, 2.6f * b + 1.1f, paletteColour (palette, (float) p.band / 95.0f),
                        0.7f * b + 0.22f);
    }
}

} // namespace kavo
