#pragma once

#include "meters/MBase.h"

namespace kavo
{

// Id 113 (and the meter of any unknown id): six key figures (short-term and
// integrated loudness, largest true peak, PLR, correlation, loudness range) as
// large numbers in a grid of three, two or one columns, following the tile's
// shape.
class M_Numbers : public MBase
{
public:
    void draw (const DrawContext& ctx) override;

    static constexpr int numItems = 6;

    // Columns and rows of the grid on a tile of w x h: three columns on tiles
    // wider than 1.6 h, two on tiles wider than 0.6 h, else one.
    struct Grid
    {
        int columns = 1, rows = numItems;
    };
    static Grid gridFor (float w, float h) noexcept;
};

} // namespace kavo
