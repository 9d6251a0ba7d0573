#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 25: an Archimedean spiral of 5.5 turns whose radius swells with the
// spectrum, coloured along its length.
class V_Spiral : public VBase
{
public:
    static constexpr int numPoints = 720;

    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
