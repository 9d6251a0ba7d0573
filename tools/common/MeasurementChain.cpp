#include "tools/common/MeasurementChain.h"

#include <algorithm>
#include <cmath>

namespace kavo::dev
{

void prepareMeasurementChain (SignalAnalyser& chain, double sampleRate)
{
    chain.sampleRate.store (sampleRate);
    designKWeighting (sampleRate, chain.kWeighting[0], chain.kWeighting[2]);
    designKWeighting (sampleRate, chain.kWeighting[1], chain.kWeighting[3]);
    designTruePeakFilter (chain.truePeakFilterL);
    designTruePeakFilter (chain.truePeakFilterR);
    chain.blockLength = std::max (1, (int) std::lround (sampleRate * 0.1));
    chain.reset();
}

std::unique_ptr<SignalAnalyser> makeMeasurementChain (double sampleRate)
{
    // Heap: the chain's rings are large.
    auto chain = std::make_unique<SignalAnalyser>();
    prepareMeasurementChain (*chain, sampleRate);
    return chain;
}

} // namespace kavo::dev
