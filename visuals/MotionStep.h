#pragma once

#include <algorithm>

namespace kavo
{

// The time step that moves a visual's particles, rings and phases: motion never
// runs backwards, a NaN step moves nothing, and a stall longer than ten seconds
// moves things as ten seconds do (longer than anything lives, and far enough
// below float overflow that positions stay precise).
inline float motionStep (float dt) noexcept
{
    constexpr float longestStep = 10.0f;
    return dt > 0.0f ? std::min (dt, longestStep) : 0.0f;
}

} // namespace kavo
