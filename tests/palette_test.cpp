/*
 * Pins down the palette table and the colour lookup that reads it. The table tests check three
 * things: the names in stored index order, that sampled entries are exact eight-bit values, and
 * that every background is dark. The lookup tests drive paletteColour through two kinds of
 * palette: a gradient palette, whose three stops are blended along t, and the one palette flagged
 * hueWheel, which sweeps through hues and leaves its stops unused. Every test reads the shared
 * palettes array directly, so a reordered or retuned table fails here first.
 */
#include "render/Palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using kavo::paletteColour;
using kavo::palettes;
using kavo::Rgb;

namespace
{
// A tolerance of zero, the default, demands exact equality, since EXPECT_NEAR passes only when the
// difference is at most the tolerance.
void expectRgb (const Rgb& actual, const Rgb& expected, float tolerance = 0.0f)
{
    EXPECT_NEAR (actual.r, expected.r, tolerance);
    EXPECT_NEAR (actual.g, expected.g, tolerance);
    EXPECT_NEAR (actual.b, expected.b, tolerance);
}

// Maps 0..255 onto 0..1, so 255 gives 1.0 and 51 gives 0.2, the form in which the table stores
// eight-bit colours.
Rgb rgb8 (int r, int g, int b) { return { (float) r / 255.0f, (float) g / 255.0f, (float) b / 255.0f }; }

const char* const expectedNames[] = { "pastel", "dusk", "ice", "fern", "ember", "butter", "crimson",
                                      "mono", "ultraviolet", "ocean", "sunrise", "neon", "sand", "spectral" };
} // namespace

TEST (PaletteTable, NamesInStoredIndexOrder)
{
    ASSERT_EQ (kavo::numPalettes, 14);
    for (int i = 0; i < kavo::numPalettes; ++i)
        EXPECT_STREQ (palettes[i].name, expectedNames[i]) << "index " << i;
}

TEST (PaletteTable, SampledEntriesAreEightBitChannels)
{
    struct Entry { int index; Rgb stop0, stop1, stop2, background; };
    const Entry entries[] = {
        { 0, rgb8 (220, 208, 255), rgb8 (184, 242, 230), rgb8 (255, 200, 221), rgb8 (7, 7, 11) },
        { 6, rgb8 (254, 202, 202), rgb8 (244, 63, 94), rgb8 (190, 18, 60), rgb8 (11, 4, 6) },
        { 9, rgb8 (153, 246, 228), rgb8 (20, 184, 166), rgb8 (14, 165, 233), rgb8 (4, 8, 11) },
        { 13, rgb8 (255, 107, 107), rgb8 (255, 217, 61), rgb8 (107, 203, 255), rgb8 (6, 6, 10) },
    };
    for (const auto& e : entries)
    {
        SCOPED_TRACE (palettes[e.index].name);
        expectRgb (palettes[e.index].stop0, e.stop0);
        expectRgb (palettes[e.index].stop1, e.stop1);
        expectRgb (palettes[e.index].stop2, e.stop2);
        expectRgb (palettes[e.index].background, e.background);
    }
}

TEST (PaletteTable, EveryChannelIsAWholeEighthBitStepAndBackgroundsAreDark)
{
    for (const auto& p : palettes)
    {
        SCOPED_TRACE (p.name);
        for (const Rgb* c : { &p.stop0, &p.stop1, &p.stop2, &p.background })
            for (float v : { c->r, c->g, c->b })
            {
                EXPECT_GE (v, 0.0f);
                EXPECT_LE (v, 1.0f);
                // A channel must be n/255 for a whole n, so v times 255 has to land on an integer;
                // for example, 0.2 gives 51.
                EXPECT_FLOAT_EQ (v * 255.0f, std::round (v * 255.0f));
            }
        // A background counts as dark when its brightest channel is at most 12 of 255 steps, as
        // rgb (11, 4, 6) at index 6 is.
        EXPECT_LE (std::max ({ p.background.r, p.background.g, p.background.b }), 12.0f / 255.0f);
        // hueWheel must be set for the palette named spectral and for no other.
        EXPECT_EQ (p.hueWheel, std::strcmp (p.name, "spectral") == 0);
    }
}

TEST (PaletteColour, GradientClampsAndHitsTheStops)
{
    const auto& dusk = palettes[1];
    // Linear blend a + (b - a) * f, used to state what t = 0.25 and 0.75 must give: each lies
    // halfway between two neighbouring stops, because each half of t spans one pair of stops.
    const auto mix = [] (const Rgb& a, const Rgb& b, float f)
    {
        return Rgb { a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f };
    };
    struct Case { float t; Rgb expected; };
    // Out-of-range, infinite and NaN t all clamp: t at or below 0 gives stop0, and so does NaN; t
    // at or above 1 gives stop2.
    const Case cases[] = {
        { 0.0f, dusk.stop0 },
        { -1.0f, dusk.stop0 },
        { std::numeric_limits<float>::quiet_NaN(), dusk.stop0 },
        { -std::numeric_limits<float>::infinity(), dusk.stop0 },
        { 0.5f, dusk.stop1 },
        { 1.0f, dusk.stop2 },
        { 2.0f, dusk.stop2 },
        { std::numeric_limits<float>::infinity(), dusk.stop2 },
        { 0.25f, mix (dusk.stop0, dusk.stop1, 0.5f) },
        { 0.75f, mix (dusk.stop1, dusk.stop2, 0.5f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.t);
        expectRgb (paletteColour (dusk, c.t), c.expected, 1e-6f);
    }
    // The middle stop comes back bit for bit.
    const Rgb middle = paletteColour (dusk, 0.5f);
    // Checked with EXPECT_EQ because the 1e-6 tolerance of the loop above would let a near miss
    // pass.
    EXPECT_EQ (middle.r, dusk.stop1.r);
    EXPECT_EQ (middle.g, dusk.stop1.g);
    EXPECT_EQ (middle.b, dusk.stop1.b);
}

TEST (PaletteColour, HueWheelEndsAndIgnoresTheStops)
{
    const auto& spectral = palettes[13];
    // At t = 0 red is full, blue sits at the 0.38 floor and green is 0.38 + 0.62 * 0.12 = 0.4544;
    // at t = 1 red is 0.876, green 0.38 and blue full. Any t beyond [0, 1] must clamp to these
    // ends.
    expectRgb (paletteColour (spectral, 0.0f), { 1.0f, 0.38f + 0.62f * 0.12f, 0.38f }, 1e-6f);
    expectRgb (paletteColour (spectral, 1.0f), { 0.38f + 0.62f * 0.8f, 0.38f, 1.0f }, 1e-6f);
    expectRgb (paletteColour (spectral, -5.0f), paletteColour (spectral, 0.0f));
    expectRgb (paletteColour (spectral, 5.0f), paletteColour (spectral, 1.0f));

    const Rgb middle = paletteColour (spectral, 0.5f);
    EXPECT_FALSE (middle.r == spectral.stop1.r && middle.g == spectral.stop1.g && middle.b == spectral.stop1.b);
}

TEST (PaletteColour, HueWheelKeepsFullValueAndMovesSmoothlyThroughEverySector)
{
    // Every colour has one channel at 1.0 and one at 0.38 (saturation 0.62), and
    // neighbouring t give neighbouring colours: a wrong sector shows as a jump.
    const auto& spectral = palettes[13];
    Rgb previous = paletteColour (spectral, 0.0f);
    for (int i = 1; i <= 1000; ++i)
    {
        const float t = (float) i / 1000.0f;
        const Rgb c = paletteColour (spectral, t);
        SCOPED_TRACE (t);
        EXPECT_NEAR (std::max ({ c.r, c.g, c.b }), 1.0f, 1e-5f);
        EXPECT_NEAR (std::min ({ c.r, c.g, c.b }), 0.38f, 1e-5f);
        EXPECT_LT (std::fabs (c.r - previous.r) + std::fabs (c.g - previous.g) + std::fabs (c.b - previous.b), 0.02f);
        previous = c;
    }
}
