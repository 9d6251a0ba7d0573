#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 3: two closed rings whose radius follows the left and right waveforms,
// turning slowly around a faint circle that breathes with the bass.
class V_Ring : public VBase
{
public:
    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
