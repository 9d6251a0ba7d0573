/*
 * Defines the colour schemes and turns a position t into a colour. Ordinary palettes blend
 * linearly through their three stops, while a palette flagged hueWheel ignores its stops and walks
 * a pale hue circle instead.
 */
#include "render/Palette.h"

#include <cmath>

namespace kavo
{

namespace
{
constexpr Rgb rgb8 (int r, int g, int b) noexcept
{
    // Scales 0..255 channel values to the 0..1 range of Rgb, and is usable in the constant table
    // below.
    return { (float) r / 255.0f, (float) g / 255.0f, (float) b / 255.0f };
}
} // namespace

const Palette palettes[numPalettes] = {
    { "pastel",      rgb8 (220, 208, 255), rgb8 (184, 242, 230), rgb8 (255, 200, 221), rgb8 (7, 7, 11),  false },
    { "dusk",        rgb8 (139, 92, 246),  rgb8 (244, 114, 182), rgb8 (251, 146, 60),  rgb8 (8, 6, 12),  false },
    { "ice",         rgb8 (224, 247, 255), rgb8 (125, 211, 252), rgb8 (165, 180, 252), rgb8 (5, 7, 12),  false },
    { "fern",        rgb8 (217, 251, 224), rgb8 (74, 222, 128),  rgb8 (163, 230, 53),  rgb8 (5, 9, 6),   false },
    { "ember",       rgb8 (253, 230, 138), rgb8 (251, 146, 60),  rgb8 (239, 68, 68),   rgb8 (11, 6, 4),  false },
    { "butter",      rgb8 (255, 247, 194), rgb8 (253, 224, 71),  rgb8 (251, 191, 36),  rgb8 (10, 9, 3),  false },
    { "crimson",     rgb8 (254, 202, 202), rgb8 (244, 63, 94),   rgb8 (190, 18, 60),   rgb8 (11, 4, 6),  false },
    { "mono",        rgb8 (255, 255, 255), rgb8 (212, 212, 220), rgb8 (138, 138, 149), rgb8 (5, 5, 6),   false },
    { "ultraviolet", rgb8 (196, 181, 253), rgb8 (124, 58, 237),  rgb8 (37, 99, 235),   rgb8 (5, 4, 12),  false },
    { "ocean",       rgb8 (153, 246, 228), rgb8 (20, 184, 166),  rgb8 (14, 165, 233),  rgb8 (4, 8, 11),  false },
    { "sunrise",     rgb8 (255, 214, 165), rgb8 (240, 180, 106), rgb8 (224, 122, 95),  rgb8 (11, 8, 6),  false },
    { "neon",        rgb8 (240, 171, 252), rgb8 (217, 70, 239),  rgb8 (34, 211, 238),  rgb8 (7, 4, 9),   false },
    { "sand",        rgb8 (245, 230, 200), rgb8 (212, 180, 131), rgb8 (164, 113, 72),  rgb8 (10, 8, 6),  false },
    { "spectral",    rgb8 (255, 107, 107), rgb8 (255, 217, 61),  rgb8 (107, 203, 255), rgb8 (6, 6, 10),  true },
};

Rgb paletteColour (const Palette& palette, float t) noexcept
{
    // The comparison is negated so that NaN, for which every comparison is false, also becomes 0.
    if (! (t > 0.0f))
        t = 0.0f;
    t = std::fmin (t, 1.0f);

    if (palette.hueWheel)
    {
        // Saturation 0.62 at full value, red (0.02 of a turn) to magenta (0.80).
        float h = 0.78f * t + 0.02f;
        // Keeps the fractional turn and scales it to six sectors of the wheel, so h lies in 0..6.
        h = (h - std::floor (h)) * 6.0f;
        // x is the channel that rises or falls within the sector. At t = 0, h is 0.12, so x is
        // 0.12 × 0.62 = 0.0744 in sector 0.
        const float x = (1.0f - std::fabs (std::fmod (h, 2.0f) - 1.0f)) * 0.62f;
        Rgb c;
        switch (((int) h) % 6)
        {
            case 0:  c = { 0.62f, x, 0.0f }; break;
            case 1:  c = { x, 0.62f, 0.0f }; break;
            case 2:  c = { 0.0f, 0.62f, x }; break;
            case 3:  c = { 0.0f, x, 0.62f }; break;
            case 4:  c = { x, 0.0f, 0.62f }; break;
            default: c = { 0.62f, 0.0f, x }; break;
        }
        // Adding 0.38 to every channel lifts the lowest channel to 0.38 and the highest to 1. For
        // example, t = 0 gives (1, 0.454, 0.38), and t = 1 gives h 4.8, sector 4, x 0.496 and
        // (0.876, 0.38, 1).
        return { c.r + 0.38f, c.g + 0.38f, c.b + 0.38f };
    }

    // Each half of the range spans one pair of stops. For example, t = 0.25 lies halfway from
    // stop0 to stop1, and t = 0.5 takes the second branch and gives stop1 exactly.
    if (t < 0.5f)
        return mix (palette.stop0, palette.stop1, 2.0f * t);
    return mix (palette.stop1, palette.stop2, 2.0f * (t - 0.5f));
}

} // namespace kavo
