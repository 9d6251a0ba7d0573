#pragma once

#include "meters/MBase.h"

namespace kavo
{

// Id 107: the correlation of the last 12 to 300 seconds (one 100 ms record per
// uiScale pixel) on a -1..+1 plot with its negative half tinted, and the current
// and smallest correlation as numbers.
class M_CorrHist : public MBase
{
public:
    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
