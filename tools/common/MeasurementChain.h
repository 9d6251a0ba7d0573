#pragma once

#include "engine/SignalAnalyser.h"

#include <memory>

namespace kavo::dev
{

// A bare measurement chain prepared for a sample rate as the processor prepares
// it: K-weighting and true-peak filters designed, 100 ms blocks, state reset.
void prepareMeasurementChain (SignalAnalyser& chain, double sampleRate);
std::unique_ptr<SignalAnalyser> makeMeasurementChain (double sampleRate);

} // namespace kavo::dev
