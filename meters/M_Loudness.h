#pragma once

#include "meters/MBase.h"

namespace kavo
{

// Id 102: momentary, short-term and integrated loudness as large numbers, the
// loudness range, PLR, the largest short-term value and the distance of the
// integrated loudness from the selected delivery target. A click on the target
// line steps the target; a click on "RESET" resets all meters.
class M_Loudness : public MBase
{
public:
    void draw (const DrawContext& ctx) override;
};

// Index into loudnessTargets of a target setting, kept inside the table.
int clampedTargetIndex (int targetIndex) noexcept;

} // namespace kavo
