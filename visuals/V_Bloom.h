#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 19: three rotating flower outlines, one per energy range (low, mid, high),
// with a small disc at the centre that swells with the bass.
class V_Bloom : public VBase
{
public:
    // One outline: its energy (0 low, 1 mid, 2 high), petals, spin and colour.
    struct Layer
    {
        int energy;
        int petals;
        float spin;        // radians per second of time
        float colourAt;    // palette position
    };

    static constexpr int numLayers = 3;
    static constexpr int pointsPerOutline = 256;
    static const Layer layers[numLayers];

    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
