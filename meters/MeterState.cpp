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
constexpr int recordsPerRangeUpdate = LoudnessStats::recordsPerRangeUpdate;

double energyOf (float lufs) noexcept
{
    return LoudnessHistogram::energyOf (lufs);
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
    // Everything waiting is taken first, so the full history slides once per frame,
    // however many records arrived.
    // The ring holds fewer than historySize records, so one pass takes them all.
    constexpr size_t most = (size_t) SignalAnalyser::historySize;
    auto& incoming = meters.incoming;
    auto& spans = meters.incomingShortTermBlocks;
    incoming.clear();
    spans.clear();
    incoming.reserve (most);
    spans.reserve (most);
    HistoryRecord record;
    int span = 0;
    while (incoming.size() < most && chain.popHistory (cursor, record, &span))
    {
        incoming.push_back (record);
        spans.push_back (span);
    }

    if (! incoming.empty())
    {
        auto& history = meters.history;
        const size_t limit = (size_t) MeterState::maxHistory;
        const size_t n = std::min (incoming.size(), limit);
        const size_t total = history.size() + n;
        if (total > limit)
            history.erase (history.begin(), history.begin() + (std::ptrdiff_t) std::min (total - limit, history.size()));
        history.insert (history.end(), incoming.end() - (std::ptrdiff_t) n, incoming.end());

        // The histogram bins of records a little ahead are requested from memory
        // while the current one is added.
        constexpr size_t lookAhead = 32;
        for (size_t i = 0; i < incoming.size(); ++i)
        {
            if (i + lookAhead < incoming.size())
                meters.loudness.prefetch (incoming[i + lookAhead]);
            meters.loudness.append (incoming[i], spans[i] >= SignalAnalyser::windowBlocks);
        }
        meters.psr = incoming.back().peakToShortTerm;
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
        ++momentaryCount;
        if (m > absoluteGate)
        {
            const double energy = energyOf (m);
            momentaryHistogram.add (m, energy);
        }
        maxMomentary = std::max (maxMomentary, m);
        integratedPending = true;
    }

    const float s = record.shortTermLufs;
    if (s > noValue)
    {
        if (wholeShortTermWindow)
        {
            ++shortTermCount;
            if (s > absoluteGate)
            {
                stagedShortTerm[stagedCount] = s;
                stagedShortTermEnergy[stagedCount] = energyOf (s);
                ++stagedCount;
            }
            maxShortTerm = std::max (maxShortTerm, s);
        }
    }

    maxTruePeak = std::max (maxTruePeak, record.truePeakDb);
    recordsPending = true;

    // The range follows every tenth record; the values staged since the last update
    // join it now, so a later refresh sees exactly the values up to this record.
    if (++rangeCounter >= recordsPerRangeUpdate)
    {
        rangeCounter = 0;
        takeStagedShortTerm();
        rangePending = true;
    }
}

void LoudnessStats::prefetch (const HistoryRecord& record) const noexcept
{
    momentaryHistogram.prefetch (record.momentaryLufs);
    shortTermHistogram.prefetch (record.shortTermLufs);
}

void LoudnessStats::takeStagedShortTerm()
{
    for (int i = 0; i < stagedCount; ++i)
        shortTermHistogram.add (stagedShortTerm[i], stagedShortTermEnergy[i]);
    stagedCount = 0;
}

void LoudnessStats::refresh()
{
    // Both results keep their values until a momentary value passes the absolute gate;
    // without a new momentary value the integrated loudness cannot have changed.
    if (recordsPending && gatedCount() > 0)
    {
        if (integratedPending)
        {
            // The values above the absolute gate and above the relative gate, 10 LU
            // below their mean (formed in single precision).
            const float gate = std::max (absoluteGate, relativeGate (gatedSum(), gatedCount(), -10.0f));
            const LoudnessHistogram::Part passed = momentaryHistogram.above (gate);
            integrated = passed.count > 0.0 ? loudnessOf (passed.energy / passed.count) : -120.0f;
            integratedPending = false;
        }
        plr = maxTruePeak - integrated;
    }
    recordsPending = false;

    if (rangePending)
    {
        range = 0.0f;
        const LoudnessHistogram& values = shortTermHistogram;
        if (values.count() >= 2)
        {
            // The values above the relative gate, 20 LU below the mean of those above
            // the absolute gate; the spread between their 10th and 95th percentile.
            const float gate = std::max (absoluteGate, relativeGate (values.energy(), values.count(), -20.0f));
            const int64_t kept = std::llround (values.above (gate).count);
            if (kept >= 2)
            {
                const int64_t below = values.count() - kept;
                auto percentileOfKept = [&] (double q)
                {
                    const Position p = positionOf ((size_t) kept, q);  // interpolates: kept >= 2
                    const int64_t rank = below + (int64_t) p.index;
                    return interpolate (values.valueAt (rank), values.valueAt (rank + 1), p.fraction);
                };
                range = (float) (percentileOfKept (0.95) - percentileOfKept (0.10));
            }
        }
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
    takeStagedShortTerm();
    rangePending = true;
    refresh();
}

void LoudnessStats::clear()
{
    LoudnessHistogram keptMomentary = std::move (momentaryHistogram);
    LoudnessHistogram keptShortTerm = std::move (shortTermHistogram);
    *this = LoudnessStats();
    keptMomentary.clear();
    keptShortTerm.clear();
    momentaryHistogram = std::move (keptMomentary);
    shortTermHistogram = std::move (keptShortTerm);
}

void MeterState::reset()
{
    LoudnessStats keptLoudness = std::move (loudness);
    std::vector<HistoryRecord> keptHistory = std::move (history);
    std::vector<HistoryRecord> keptIncoming = std::move (incoming);
    std::vector<int> keptSpans = std::move (incomingShortTermBlocks);
    *this = MeterState();

    keptLoudness.clear();
    loudness = std::move (keptLoudness);
    keptHistory.clear();
    keptHistory.reserve ((size_t) maxHistory);
    history = std::move (keptHistory);
    keptIncoming.clear();
    keptIncoming.reserve ((size_t) SignalAnalyser::historySize);
    incoming = std::move (keptIncoming);
    keptSpans.clear();
    keptSpans.reserve ((size_t) SignalAnalyser::historySize);
    incomingShortTermBlocks = std::move (keptSpans);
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
