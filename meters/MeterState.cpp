#include "meters/MeterState.h"

#include "engine/Decibels.h"

#include <algorithm>
#include <cmath>

namespace kavo
{
namespace
{
constexpr float absoluteGate = -70.0f;
constexpr float noValue = -200.0f;  // records at or below this carry no loudness
constexpr int recordsPerRangeUpdate = 10;

double energyOf (float lufs) noexcept
{
    return std::pow (10.0, (double) lufs / 10.0);
}

// Mean energy back to LUFS, in single precision, with the -120 floor.
float loudnessOf (double meanEnergy) noexcept
{
    return meanEnergy > 1e-24 ? (float) (10.0 * std::log10 (meanEnergy)) : -120.0f;
}

// A gate relative to the mean energy of the values that passed the absolute gate.
// Formed in single precision so that every caller compares against the same float.
float relativeGate (double sum, int64_t count, float offset) noexcept
{
    return loudnessOf (sum / (double) count) + offset;
}

// Position of fraction q in n ascending values: the lower index and the weight of the next.
struct Position
{
    size_t index;
    double fraction;
    bool interpolates;
};

Position positionOf (size_t n, double q) noexcept
{
    const double p = (double) (n - 1) * q;
    const size_t i = (size_t) std::floor (p);
    return { i, p - (double) i, i + 1 < n };
}

double interpolate (double lower, double upper, double fraction) noexcept
{
    return upper * fraction + (1.0 - fraction) * lower;
}

// Gated mean loudness of the momentary values: those above the absolute gate and
// above the relative gate, their energies summed in arrival order.
float integratedLoudness (const LoudnessStats& stats) noexcept
{
    const float gate = std::max (absoluteGate, relativeGate (stats.gatedSum, stats.gatedCount, -10.0f));
    const float* values = stats.momentaryValues.data();
    const double* energies = stats.momentaryEnergies.data();
    const size_t n = stats.momentaryValues.size();
    double sum = 0.0;
    int64_t count = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const bool passes = values[i] > gate;
        sum += passes ? energies[i] : 0.0;  // adding zero leaves the sum bit for bit unchanged
        count += passes ? 1 : 0;
    }
    if (count == 0)
        return -120.0f;
    return loudnessOf (sum / (double) count);
}

// The values at positions lowIndex, lowIndex + 1, highIndex and highIndex + 1 of the
// ascending order of data (lowIndex <= highIndex, highIndex + 1 < size), found by
// selection instead of a full sort.
struct OrderStatistics
{
    double low, lowNext, high, highNext;
};

OrderStatistics selectOrderStatistics (std::vector<float>& data, size_t lowIndex, size_t highIndex)
{
    const auto begin = data.begin();
    const auto high = begin + (std::ptrdiff_t) highIndex;
    std::nth_element (begin, high, data.end());
    OrderStatistics s;
    s.high = *high;
    s.highNext = *std::min_element (high + 1, data.end());
    if (lowIndex == highIndex)
    {
        s.low = s.high;
        s.lowNext = s.highNext;
        return s;
    }
    const auto low = begin + (std::ptrdiff_t) lowIndex;
    std::nth_element (begin, low, high);
    s.low = *low;
    s.lowNext = lowIndex + 1 < highIndex ? (double) *std::min_element (low + 1, high) : s.high;
    return s;
}

// Loudness range of the first `length` short-term values, whose absolute-gated
// energy sum and count are given: the spread between the 10th and 95th percentile
// of the values above both gates.
float loudnessRange (const std::vector<float>& values, size_t length, double gatedSum,
                     int64_t gatedCount, std::vector<float>& scratch)
{
    if (gatedCount < 2)
        return 0.0f;
    const float gate = std::max (absoluteGate, relativeGate (gatedSum, gatedCount, -20.0f));
    scratch.clear();
    for (size_t i = 0; i < length; ++i)
        if (values[i] > gate)
            scratch.push_back (values[i]);
    const size_t n = scratch.size();
    if (n < 2)
        return 0.0f;

    // With two or more values both positions interpolate: (n - 1) q < n - 1.
    const Position low = positionOf (n, 0.10);
    const Position high = positionOf (n, 0.95);
    const OrderStatistics s = selectOrderStatistics (scratch, low.index, high.index);
    const double top = interpolate (s.high, s.highNext, high.fraction);
    const double bottom = interpolate (s.low, s.lowNext, low.fraction);
    return (float) (top - bottom);
}

// Falling display and hold of one channel: the display falls 26 dB/s towards the
// level; the hold stays 2.5 s after it was last raised, then falls 14 dB/s.
void updateFallingDisplay (float level, float& display, float& hold, double& holdTime, double dt) noexcept
{
    if (level >= display)
        display = level;
    else
        display = std::max ((float) (display - 26.0 * dt), level);

    if (level >= hold)
    {
        hold = level;
        holdTime = 0.0;
    }
    else
    {
        holdTime += dt;
        if (holdTime > 2.5)
            hold = std::max ((float) (hold - 14.0 * dt), level);
    }
}

void smoothTowards (float& value, float target, double rate, double dt) noexcept
{
    const double c = std::min (1.0, rate * dt);
    value = (float) (value + (target - value) * c);
}

// Takes every record the ring holds for this cursor into the history and the statistics.
void drainHistory (MeterState& meters, HistoryCursor& cursor, SignalAnalyser& chain)
{
    // Records are taken in chunks so the full history slides once per chunk, not once per record.
    constexpr int chunkSize = 256;
    HistoryRecord chunk[chunkSize];
    int shortTermBlocks[chunkSize];
    auto& history = meters.history;
    for (;;)
    {
        int n = 0;
        while (n < chunkSize && chain.popHistory (cursor, chunk[n], &shortTermBlocks[n]))
            ++n;
        if (n == 0)
            break;

        const size_t limit = (size_t) MeterState::maxHistory;
        const size_t total = history.size() + (size_t) n;
        if (total > limit)
            history.erase (history.begin(), history.begin() + (std::ptrdiff_t) (total - limit));
        history.insert (history.end(), chunk, chunk + n);

        for (int i = 0; i < n; ++i)
            meters.loudness.append (chunk[i], shortTermBlocks[i] >= SignalAnalyser::windowBlocks);
        meters.psr = chunk[n - 1].peakToShortTerm;

        if (n < chunkSize)
            break;
    }
    meters.loudness.refresh();
}
} // namespace

double percentile (const std::vector<float>& sorted, double q)
{
    if (sorted.empty())
        return 0.0;
    const Position p = positionOf (sorted.size(), q);
    if (! p.interpolates)
        return sorted[p.index];
    return interpolate (sorted[p.index], sorted[p.index + 1], p.fraction);
}

void LoudnessStats::append (const HistoryRecord& record, bool wholeShortTermWindow)
{
    const float m = record.momentaryLufs;
    if (m > noValue)
    {
        const double energy = energyOf (m);
        momentaryValues.push_back (m);
        momentaryEnergies.push_back (energy);
        if (m > absoluteGate)
        {
            gatedSum += energy;
            ++gatedCount;
        }
        maxMomentary = std::max (maxMomentary, m);
        integratedPending = true;
    }

    const float s = record.shortTermLufs;
    if (s > noValue)
    {
        if (wholeShortTermWindow)
        {
            shortTermValues.push_back (s);
            if (s > absoluteGate)
            {
                shortTermGatedSum += energyOf (s);
                ++shortTermGatedCount;
            }
        }
        maxShortTerm = std::max (maxShortTerm, s);
    }

    maxTruePeak = std::max (maxTruePeak, record.truePeakDb);
    recordsPending = true;

    if (++rangeCounter >= recordsPerRangeUpdate)
    {
        rangeCounter = 0;
        rangePending = true;
        pendingRangeLength = shortTermValues.size();
        pendingRangeGatedSum = shortTermGatedSum;
        pendingRangeGatedCount = shortTermGatedCount;
    }
}

void LoudnessStats::refresh()
{
    // Both results keep their values until a momentary value passes the absolute gate;
    // without a new momentary value the integrated loudness cannot have changed.
    if (recordsPending && gatedCount > 0)
    {
        if (integratedPending)
        {
            integrated = integratedLoudness (*this);
            integratedPending = false;
        }
        plr = maxTruePeak - integrated;
    }
    recordsPending = false;

    if (rangePending)
    {
        range = loudnessRange (shortTermValues, pendingRangeLength, pendingRangeGatedSum,
                               pendingRangeGatedCount, rangeScratch);
        rangePending = false;
    }
}

void LoudnessStats::add (const HistoryRecord& record, bool wholeShortTermWindow)
{
    append (record, wholeShortTermWindow);
    refresh();
}

void LoudnessStats::updateRange()
{
    range = loudnessRange (shortTermValues, shortTermValues.size(), shortTermGatedSum,
                           shortTermGatedCount, rangeScratch);
}

void MeterState::reset()
{
    *this = MeterState();
    history.reserve ((size_t) maxHistory);
}

void updateMeterState (MeterState& m, HistoryCursor& cursor, SignalAnalyser& chain,
                       const MeterFrameInputs& inputs, double dt)
{
    // Records measured before the audio thread performs this reset are discarded
    // by the cursor, so none of them reaches the fresh statistics.
    if (inputs.resetRequested)
    {
        m.reset();
        chain.requestReset (cursor);
    }

    const float blockPeakL = chain.blockPeakL.load(), blockPeakR = chain.blockPeakR.load();
    const float callPeakL = chain.callPeakL.load(), callPeakR = chain.callPeakR.load();
    const float blockTruePeakL = chain.blockTruePeakL.load(), blockTruePeakR = chain.blockTruePeakR.load();
    const float callTruePeakL = chain.callTruePeakL.load(), callTruePeakR = chain.callTruePeakR.load();

    updateFallingDisplay (levelDb (std::max (blockPeakL, callPeakL)), m.peakL, m.peakHoldL, m.peakHoldTimeL, dt);
    updateFallingDisplay (levelDb (std::max (blockPeakR, callPeakR)), m.peakR, m.peakHoldR, m.peakHoldTimeR, dt);
    updateFallingDisplay (levelDb (std::max (blockTruePeakL, callTruePeakL)),
                          m.truePeakL, m.truePeakHoldL, m.truePeakHoldTimeL, dt);
    updateFallingDisplay (levelDb (std::max (blockTruePeakR, callTruePeakR)),
                          m.truePeakR, m.truePeakHoldR, m.truePeakHoldTimeR, dt);

    m.truePeakMax = std::max ({ m.truePeakMax, levelDb (blockTruePeakR), levelDb (blockTruePeakL),
                                levelDb (callTruePeakR), levelDb (callTruePeakL) });
    m.samplePeakMax = std::max ({ m.samplePeakMax, levelDb (blockPeakR), levelDb (blockPeakL) });

    const float correlation = chain.correlation.load();
    smoothTowards (m.rmsL, chain.rmsL.load(), 12.0, dt);
    smoothTowards (m.rmsR, chain.rmsR.load(), 12.0, dt);
    smoothTowards (m.correlation, correlation, 10.0, dt);
    smoothTowards (m.balance, chain.balance.load(), 6.0, dt);
    m.correlationMin = std::min (correlation, m.correlationMin);

    m.momentary = chain.momentaryLufs.load();
    m.shortTerm = chain.shortTermLufs.load();
    m.dcL = chain.dcL.load();
    m.dcR = chain.dcR.load();
    m.oversL = chain.oversL.load();
    m.oversR = chain.oversR.load();
    m.truePeakOvers = chain.truePeakOvers.load();
    m.sampleRate = chain.sampleRate.load();
    m.numChannels = chain.numChannels.load();
    m.blockSize = inputs.preparedBlockSize;
    m.bpm = (float) inputs.hostBpm;
    m.playing = inputs.hostPlaying;
    m.bpmValid = inputs.hostBpmValid;

    drainHistory (m, cursor, chain);

    m.integrated = m.loudness.integrated;
    m.loudnessRange = m.loudness.range;
    m.plr = m.loudness.plr;
    m.maxMomentary = m.loudness.maxMomentary;
    m.maxShortTerm = m.loudness.maxShortTerm;

    m.sinceReset += dt;
    m.targetIndex = std::clamp (inputs.loudnessTarget, 0, numLoudnessTargets - 1);
}

} // namespace kavo
