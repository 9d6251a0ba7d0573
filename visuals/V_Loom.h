#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 34: 64 vertical threads, each a damped spring pushed sideways by its band
// (even threads to one side, odd ones to the other), under a shuttle bar that
// falls with the beat.
class V_Loom : public VBase
{
public:
    static constexpr int numThreads = 64;
    // Longest integration step: the explicit spring step is stable well below it.
    static constexpr float maxSubStep = 0.05f;
    // Most sub-steps of one frame (one second of motion); a longer stall resumes
    // from there.
    static constexpr int maxSubSteps = 20;

    void draw (const DrawContext& ctx) override;

    // Advances every thread's spring by dt seconds under the current bands.
    void advanceSprings (const float* bandFast, float m, float dt) noexcept;

    float offset[numThreads] = {};    // sideways displacement, pixels
    float velocity[numThreads] = {};  // pixels per second
};

} // namespace kavo
