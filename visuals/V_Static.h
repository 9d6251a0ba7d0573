#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 32: a grid of flickering horizontal dashes whose length and brightness
// follow the spectrum by column. Two generator draws per dash and frame.
class V_Static : public VBase
{
public:
    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
