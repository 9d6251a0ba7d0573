#pragma once

#include "engine/FeatureAnalyser.h"
#include "meters/MBase.h"

namespace kavo
{

// Labels of the eight stereo-width bands, in band order (the band edges of
// FeatureAnalyser::bandWidth).
extern const char* const widthBandLabels[FeatureAnalyser::numWidthBands];

// Id 108: stereo width in eight frequency bands as bars from mono to wide, with
// the mono-compatibility figure, which turns to the alert colour below -3 dB.
class M_Width : public MBase
{
public:
    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
