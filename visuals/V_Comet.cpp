#include "visuals/V_Comet.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"
#include "render/TimeStep.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

V_Comet::V_Comet()
{
    // Room for every spark up front, so drawing never allocates.
    sparks.reserve ((size_t) maxSparks);
}

void V_Comet::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    GlBatch& batch = *ctx.batch;
    const float w = ctx.w, h = ctx.h;
    const float cx = ctx.x + w / 2.0f, cy = ctx.y + h / 2.0f;
    const float dt = integrationStep (ctx.dt);
    const float level = features.level;

    batch.setAdditive (true);

    // The trail and the sparks are kept in pixels; when the tile moves or changes
    // size they follow it. The path spans the tile's width and height, so the
    // trail keeps its shares of them. A spark flew straight from the head for as
    // long as its life tells: its start keeps its shares of the tile, and its
    // speed scales with the text scale as that of a spark thrown in the new tile.
    if (const auto change = placement.moved (ctx))
    {
        for (int i = 0; i < trail.size(); ++i)
        {
            auto& position = trail.fromNewest (i);
            position = { change->mapX (position[0]), change->mapY (position[1]) };
        }
        const float speedScale = change->uiScaleRatio();
        for (CometSpark& spark : sparks)
        {
            const float age = (1.0f - spark.life) / sparkFade;
            const float startX = change->mapX (spark.x - spark.vx * age);
            const float startY = change->mapY (spark.y - spark.vy * age);
            spark.vx *= speedScale;
            spark.vy *= speedScale;
            spark.x = startX + spark.vx * age;
            spark.y = startY + spark.vy * age;
        }
    }

    // A step that is not finite (a NaN level) leaves the comet where it was, so
    // one bad frame cannot stop it for good. The phase is kept within one period
    // of the path, so that hours of travel lose no float precision.
    const float nextPhase = phase + (0.9f + 2.2f * level) * dt;
    if (std::isfinite (nextPhase))
        phase = std::fmod (nextPhase, pathPeriod);
    const float hx = cx + w * (0.34f * std::sin (1.3f * phase + 0.4f) + 0.09f * std::sin (3.7f * phase));
    const float hy = cy + h * (0.3f * std::sin (0.9f * phase) * std::cos (0.5f * phase) + 0.08f * std::cos (2.9f * phase));
    trail.push ({ hx, hy });

    // Trail, oldest first, fading in towards the head.
    const int n = trail.size();
    clearPoints();
    for (int i = 0; i < n; ++i)
    {
        const auto& position = trail.fromOldest (i);
        const float t = (float) i / (float) std::max (n - 1, 1);
        addPoint (position[0], position[1]);
        addColour (paletteColour (palette, t), 0.9f * std::pow (t, 1.3f));
    }
    strokeColoured (ctx, 1.2f + 2.5f * level, false);

    batch.fillDisc (hx, hy, 2.5f + 6.0f * level, paletteColour (palette, 1.0f), 0.9f);

    // A burst on the rising edge only: the onset must fall below 0.9 and rise
    // above it again before the next one.
    if (features.onset > 0.9f && lastTrigger < 0.9f)
    {
        const int excess = (int) sparks.size() + sparksPerBurst - maxSparks;
        if (excess > 0)
            sparks.erase (sparks.begin(), sparks.begin() + excess);
        for (int s = 0; s < sparksPerBurst; ++s)
        {
            const float angle = 6.283f * random();
            const float speed = (20.0f + 90.0f * random()) * ctx.uiScale;
            sparks.push_back ({ hx, hy, speed * std::cos (angle), speed * std::sin (angle), 1.0f });
        }
    }
    lastTrigger = features.onset;

    const Rgb sparkColour = paletteColour (palette, 0.8f);
    for (CometSpark& spark : sparks)
    {
        spark.x += spark.vx * dt;
        spark.y += spark.vy * dt;
        spark.life -= sparkFade * dt;
        batch.fillDisc (spark.x, spark.y, 1.2f, sparkColour, 0.8f * std::max (spark.life, 0.0f));
    }
    sparks.erase (std::remove_if (sparks.begin(), sparks.end(), [] (const CometSpark& s) { return s.life <= 0.0f; }),
                  sparks.end());
}

} // namespace kavo
