#pragma once

#include "engine/HistoryRecord.h"
#include "engine/SignalAnalyser.h"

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
// The loudness range is defined over short-term loudness, a 3 s window. After a
// reset the measurement chain's window grows from one block to 30, so a record
// whose window is not yet whole (wholeShortTermWindow false) counts towards the
// maximum short-term value but not towards the range.
struct LoudnessStats
{
    std::vector<float> momentaryValues;
    std::vector<float> shortTermValues;  // of whole windows only
    double gatedSum = 0.0;
    int64_t gatedCount = 0;
    float integrated = -120.0f;
    float range = 0.0f;
    float maxMomentary = -120.0f;
    float maxShortTerm = -120.0f;
    float maxTruePeak = -120.0f;
    float plr = 0.0f;
    int rangeCounter = 0;

    // 10^(v/10) of each momentary value, so the gating pass is a compare and an add.
    std::vector<double> momentaryEnergies;
    // Energy sum and count of the short-term values above -70 (the range's absolute gate).
    double shortTermGatedSum = 0.0;
    int64_t shortTermGatedCount = 0;

    // Work that append() leaves to refresh().
    bool recordsPending = false;
    bool integratedPending = false;
    bool rangePending = false;
    size_t pendingRangeLength = 0;        // short-term values the pending range update covers
    double pendingRangeGatedSum = 0.0;    // and their absolute-gated energy sum and count
    int64_t pendingRangeGatedCount = 0;
    std::vector<float> rangeScratch;      // reused by the range updates

    void add (const HistoryRecord& record, bool wholeShortTermWindow = true);
    void append (const HistoryRecord& record, bool wholeShortTermWindow = true);
    void refresh();
    // Range over all short-term values so far.
    void updateRange();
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

    // Back to the initial state (vectors released), with room for the history.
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
