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

} // namespace kavo
