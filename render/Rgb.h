#pragma once

namespace kavo
{

// Colour of every drawing primitive, 0..1 per channel; alpha is passed separately.
struct Rgb
{
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

} // namespace kavo
