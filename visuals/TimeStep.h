#pragma once

#include <cmath>

namespace kavo
{

// The seconds a visual integrates over in one frame (accumulators, falls, turns):
// the frame's dt when it is finite and positive, else 0. A clock that steps back
// or a speed setting of a broken preset then holds the state instead of running it
// backwards or filling it with NaN.
inline float integrationStep (float dt) noexcept
{
    return (dt > 0.0f && std::isfinite (dt)) ? dt : 0.0f;
}

} // namespace kavo
