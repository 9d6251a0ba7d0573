/*
 * Allocates a SignalAnalyser on the heap and prepares it for the rate before handing it over.
 */
#include "tools/common/MeasurementChain.h"

namespace kavo::dev
{

std::unique_ptr<SignalAnalyser> makeMeasurementChain (double sampleRate)
{
    auto chain = std::make_unique<SignalAnalyser>();
    chain->prepare (sampleRate);
    return chain;
}

} // namespace kavo::dev
