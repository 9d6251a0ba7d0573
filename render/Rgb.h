#pragma once

namespace kavo
{

// Colour of every drawing primitive, 0..1 per channel; alpha is passed separately.
struct Rgb
{
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

// The colour t of the way from a to b (t = 0 gives a, t = 1 gives b).
inline Rgb mix (const Rgb& a, const Rgb& b, float t) noexcept
{
    return Rgb { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

} // namespace kavo
