#pragma once

#include "visuals/TilePlacement.h"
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
    // Longest integration step. One step (velocity first, then the offset with
    // the new velocity) maps (offset, velocity) by a matrix with determinant
    // 1 - 4.5 dt and trace 2 - 4.5 dt - 40 dt^2; both roots stay inside the unit
    // circle while 40 dt^2 + 9 dt - 4 < 0, that is dt < (sqrt(721) - 9) / 80
    // = 0.2231 s. Its roots meet near 0.204 s, where a step damps most
    // (by 0.32); beyond, one of them runs out towards -1, so the threads ring
    // longer and longer until they blow up. Frames up to 0.2 s are one step.
    static constexpr float maxSubStep = 0.2f;
    // Most sub-steps of one frame (one second of motion); a longer stall resumes
    // from there.
    static constexpr int maxSubSteps = 5;

    void draw (const DrawContext& ctx) override;

    // Advances every thread's spring by dt seconds under the current bands.
    void advanceSprings (const float* bandFast, float m, float dt) noexcept;

    float offset[numThreads] = {};    // sideways displacement, pixels
    float velocity[numThreads] = {};  // pixels per second
    TilePlacement placement;          // the rectangle the threads hang in
};

} // namespace kavo
