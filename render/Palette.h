#pragma once

#include "render/Rgb.h"

namespace kavo
{

// One of the 14 colour schemes: a three-stop gradient (or a hue wheel) and the
// background the composite lays under the scene.
struct Palette
{
    const char* name;
    Rgb stop0, stop1, stop2;
    Rgb background;
    bool hueWheel;
};

constexpr int numPalettes = 14;
extern const Palette palettes[numPalettes];

// Colour of the palette at t in 0..1 (t outside is clamped, NaN counts as 0).
Rgb paletteColour (const Palette& palette, float t) noexcept;

} // namespace kavo
