#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 1: rays of the band levels around a breathing circle, slowly turning. Also
// the visual of every id that is not a visual id.
class V_Burst : public VBase
{
public:
    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
