#pragma once

#include <algorithm>
#include <cmath>

namespace kavo
{

// The seconds a tile content integrates over in one frame (accumulators, falls, turns,
// particles and rings): the frame's dt, except that a step that is not finite and
// positive moves nothing, and a stall longer than ten seconds moves things as ten
// seconds do (longer than anything lives, and far enough below float overflow that
// positions stay precise). A clock that steps back or a speed setting of a broken
// preset then holds the state instead of running it backwards or filling it with NaN.
inline float integrationStep (float dt) noexcept
{
    constexpr float longestStep = 10.0f;
    return (dt > 0.0f && std::isfinite (dt)) ? std::min (dt, longestStep) : 0.0f;
}

// The share of the way to its target that a value smoothed at rate per second
// moves in a step of dt seconds (a display gain, a level): min(1, rate * dt),
// kept in 0..1 for any step. A stopped or backward clock and a NaN step give 0,
// so the value holds; a very long step lands on the target.
inline float smoothingCoefficient (float rate, float dt) noexcept
{
    const float c = rate * dt;
    return c > 0.0f ? std::min (c, 1.0f) : 0.0f;
}

} // namespace kavo
