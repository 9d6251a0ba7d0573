#pragma once

#include "engine/HistoryRecord.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavo::dev
{

// The loudness statistics computed the plain way, as a yardstick for the meter
// state's incremental ones: the integrated loudness is recomputed over every
// kept momentary value on each record, and every tenth record the range sorts a
// copy of the gated short-term values. Values at or below -200 carry no loudness;
// short-term values of windows not yet whole (after a reset) stay out of the range
// and the maximum.
struct ReferenceLoudness
{
    std::vector<float> momentary, shortTerm;
    double gatedSum = 0.0;  // energy of the momentary values above the absolute gate
    int64_t gatedCount = 0;
    float integrated = -120.0f, range = 0.0f, plr = 0.0f;
    float maxMomentary = -120.0f, maxShortTerm = -120.0f, maxTruePeak = -120.0f;
    int counter = 0;  // records since the last range update

    static double energy (float lufs);
    // Mean energy as loudness; -120 when the mean is (almost) zero.
    static float meanLoudness (double energySum, size_t count);
    // Linear interpolation between the neighbours at (size - 1) * q.
    static double percentileOf (const std::vector<float>& sorted, double q);

    // Takes a record and recomputes what depends on it.
    void add (const HistoryRecord& r, bool wholeShortTermWindow = true);
    // Takes a record without recomputing (for building a long starting state quickly).
    void collect (const HistoryRecord& r, bool wholeShortTermWindow = true);
    void updateIntegrated();
    void updateRange();
};

} // namespace kavo::dev
