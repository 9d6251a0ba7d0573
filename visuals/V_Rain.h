#pragma once

#include "visuals/TilePlacement.h"
#include "visuals/VBase.h"

#include <vector>

namespace kavo
{

// One falling streak: its lower end (x, y) in pixels, speed in pixels per second,
// length in pixels, alpha and palette position.
struct RainDrop
{
    float x = 0.0f, y = 0.0f;
    float speed = 0.0f;
    float length = 0.0f;
    float alpha = 0.0f;
    float colourPos = 0.0f;
};

// Id 11: streaks falling in 64 columns, born at random with the levels of the
// bands.
class V_Rain : public VBase
{
public:
    static constexpr int columns = 64;     // column k is fed by band floor(3k / 2)
    static constexpr int maxDrops = 900;   // no birth while this many fall
    static constexpr float startAbove = 10.0f;  // pixels above the tile where a drop's lower end starts

    V_Rain();
    void draw (const DrawContext& ctx) override;

    std::vector<RainDrop> drops;  // oldest first
    TilePlacement placement;      // the rectangle the drops fall in
};

} // namespace kavo
