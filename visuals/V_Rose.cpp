/*
 * Draws the ten-petal rose |cos 5a| twice, once at full size and once at 0.55 scale. The smaller
 * copy's phase of π/5 shifts g by π, so each of its petals takes the next band group. Each petal's
 * length follows the mean level of its group of bands, and the outline is modulated by the newest
 * numPoints mono samples.
 */
#include "visuals/V_Rose.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

int V_Rose::petalGroup (float g) noexcept
{
    // A petal spans kπ ± π/2 in g, so adding π/2 and dividing by π gives k. For example, g = 0
    // gives group 0 and g = π gives group 1. Here g is never negative and stays below 10.5π, so k
    // is 0 to 10. The % maps k and k + 5, which are opposite petals, to the same group.
    return (int) std::floor ((g + 1.5708f) / 3.14159f) % numGroups;
}

void V_Rose::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float cx = ctx.x + ctx.w / 2.0f, cy = ctx.y + ctx.h / 2.0f;
    const float spin = 0.25f * ctx.time;
    const float radius = 0.42f * std::min (ctx.w, ctx.h);

    ctx.batch->setAdditive (true);

    float groupLevel[numGroups];
    for (int l = 0; l < numGroups; ++l)
        groupLevel[l] = bandMean (features, firstBand (l), lastBand (l) + 1);

    // The outline trembles with the newest 500 mono samples.
    constexpr int firstSample = FeatureAnalyser::waveSize - numPoints;
    constexpr float twoPi = 6.2831855f;
    const float scales[2] = { radius, 0.55f * radius };
    const float phases[2] = { 0.0f, 0.628318f };
    const float alphas[2] = { 0.6f, 0.35f };
    const float widths[2] = { 1.5f, 1.0f };
    for (int layer = 0; layer < 2; ++layer)
    {
        clearPoints();
        for (int j = 0; j < numPoints; ++j)
        {
            const float a = twoPi * (float) j / (float) numPoints;
            const float g = 5.0f * (a + phases[layer]);
            const int l = petalGroup (g);
            // The radius is 0.45 of the scale at level 0 and 1.2 at level 1. Each unit of waveform
            // sample adds 10 percent.
            const float r = std::abs (std::cos (g)) * scales[layer] * (0.75f * groupLevel[l] + 0.45f)
                            * (0.1f * features.waveMono[firstSample + j] + 1.0f);
            addPoint (cx + std::cos (a + spin) * r, cy + std::sin (a + spin) * r);
            // The colour positions are 0, 0.25, 0.5, 0.75 and 1, by group.
            addColour (paletteColour (palette, 0.25f * (float) l), alphas[layer]);
        }
        strokeColoured (ctx, widths[layer], true);
    }
}

} // namespace kavo
