#pragma once

#include "engine/SignalAnalyser.h"

#include <memory>

namespace kavo::dev
{

// A bare measurement chain on the heap (its rings are large), prepared for a
// sample rate.
std::unique_ptr<SignalAnalyser> makeMeasurementChain (double sampleRate);

} // namespace kavo::dev
