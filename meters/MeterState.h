#pragma once

#include "engine/HistoryRecord.h"
#include "engine/SignalAnalyser.h"
#include "meters/LoudnessHistogram.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavo
{

// A delivery target the loudness meters compare against. targetLufs 0 means none.
struct LoudnessTarget
{
    const char* name;
    float targetLufs;
    float ceilingDbtp;
};

constexpr int numLoudnessTargets = 9;
extern const LoudnessTarget loudnessTargets[numLoudnessTargets];

// Value at fraction q of an ascending, non-empty vector (linear interpolation).
double percentile (const std::vector<float>& sorted, double q);

// Gated integrated loudness (BS.1770) and loudness range (EBU Tech 3342) of the
// blocks seen since the last reset.
//
// add() takes one record and brings every result up to date. The meter update
// uses append() for each record of a frame and refresh() once afterwards: the
// results are the same, but a frame that drains many records pays for one
// integrated pass and at most one range update.
//
// The values live in fixed histograms (LoudnessHistogram), so neither the memory
// nor the cost of an update grows with the time since the reset; the results
// match a computation over every kept value to within 0.001 LU.
//
// The loudness range is defined over short-term loudness, a 3 s window. After a
// reset the measurement chain's window grows from one block to 30, so a record
// whose window is not yet whole (wholeShortTermWindow false) counts neither
// towards the range nor towards the maximum short-term value: a partial window
// over the loud start of a passage reads higher than any 3 s window over it.
struct LoudnessStats
{
    static constexpr int recordsPerRangeUpdate = 10;

    int64_t momentaryCount = 0;         // momentary values kept (above -200)
    int64_t shortTermCount = 0;         // whole-window short-term values kept (above -200)
    float integrated = -120.0f;
    float range = 0.0f;
    float maxMomentary = -120.0f;
    float maxShortTerm = -120.0f;
    float maxTruePeak = -120.0f;
    float plr = 0.0f;
    int rangeCounter = 0;

    // Momentary values above -70; short-term values above -70 of whole windows up
    // to the last range update (later ones wait in stagedShortTerm).
    LoudnessHistogram momentaryHistogram, shortTermHistogram;

    // Energy of the momentary values above -70, and their number.
    double gatedSum() const noexcept { return momentaryHistogram.energy(); }
    int64_t gatedCount() const noexcept { return momentaryHistogram.count(); }

    // Work that append() leaves to refresh().
    bool recordsPending = false;
    bool integratedPending = false;
    bool rangePending = false;
    float stagedShortTerm[recordsPerRangeUpdate] = {};
    double stagedShortTermEnergy[recordsPerRangeUpdate] = {};
    int stagedCount = 0;

    void add (const HistoryRecord& record, bool wholeShortTermWindow = true);
    void append (const HistoryRecord& record, bool wholeShortTermWindow = true);
    // Starts loading what appending this record will touch (see LoudnessHistogram).
    void prefetch (const HistoryRecord& record) const noexcept;
    void refresh();
    // Range over all short-term values so far.
    void updateRange();
    // Back to no values; keeps the histograms' storage (allocating it the first time).
    void clear();

private:
    void takeStagedShortTerm();
};

// Renderer-side meter values: ballistics, holds, maxima, copies of the snapshot,
// ten minutes of block history and the loudness statistics.
struct MeterState
{
    static constexpr int maxHistory = 6000;

    float peakL = -120.0f, peakR = -120.0f;
    float peakHoldL = -120.0f, peakHoldR = -120.0f;
    float rmsL = -120.0f, rmsR = -120.0f;
    float truePeakL = -120.0f, truePeakR = -120.0f;
    float truePeakHoldL = -120.0f, truePeakHoldR = -120.0f;
    float truePeakMax = -120.0f;
    float momentary = -120.0f;
    float shortTerm = -120.0f;
    float integrated = -120.0f;
    float loudnessRange = 0.0f;
    float plr = 0.0f;
    float psr = 0.0f;
    float maxMomentary = -120.0f;
    float maxShortTerm = -120.0f;
    float correlation = 0.0f;
    float correlationMin = 1.0f;
    float balance = 0.0f;
    float dcL = 0.0f, dcR = 0.0f;
    float samplePeakMax = -120.0f;
    uint64_t oversL = 0, oversR = 0;
    uint64_t truePeakOvers = 0;
    double sampleRate = 48000.0;
    int blockSize = 0;
    float bpm = 120.0f;
    bool playing = false;
    bool bpmValid = false;
    int numChannels = 2;
    std::vector<HistoryRecord> history;
    double sinceReset = 0.0;
    int targetIndex = 0;
    double peakHoldTimeL = 0.0, peakHoldTimeR = 0.0;
    double truePeakHoldTimeL = 0.0, truePeakHoldTimeR = 0.0;
    LoudnessStats loudness;

    // The records of one frame on their way into the history; reused from frame to frame.
    std::vector<HistoryRecord> incoming;
    std::vector<int> incomingShortTermBlocks;

    // Back to the initial state, keeping the storage of the history (with room for
    // maxHistory records) and of the loudness statistics.
    void reset();
};

// What one frame of the meter update reads besides the measurement chain.
struct MeterFrameInputs
{
    bool resetRequested = false;  // consumed from the canvas by the caller
    int loudnessTarget = 0;
    int preparedBlockSize = 0;
    double hostBpm = 120.0;
    bool hostPlaying = false;
    bool hostBpmValid = false;
};

// One frame of the meter update (OpenGL thread). The cursor is the consumer's
// position in the chain's history ring and survives meter resets.
void updateMeterState (MeterState& meters, HistoryCursor& cursor, SignalAnalyser& chain,
                       const MeterFrameInputs& inputs, double dt);

} // namespace kavo
