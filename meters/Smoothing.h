#pragma once

#include <algorithm>

namespace kavo
{

// The share of the way to its target that a value smoothed at rate per second
// moves in a step of dt seconds: min(1, rate * dt), kept in 0..1 for any step
// the canvas passes (a stopped or backward clock gives 0, a NaN step 0).
inline float smoothingCoefficient (float rate, float dt) noexcept
{
    const float c = rate * dt;
    return c > 0.0f ? std::min (c, 1.0f) : 0.0f;
}

} // namespace kavo
