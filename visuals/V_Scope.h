#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 4: a two-channel oscilloscope triggered on a rising zero crossing of the
// mono mix, over a faint centre line.
class V_Scope : public VBase
{
public:
    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
