#pragma once


// One closed 100 ms analysis block, as the measurement chain publishes it and the
// meter state keeps it. Eight floats; levels in dB, loudness in LUFS.
struct HistoryRecord
{
    float momentaryLufs = -120.0f;
    float shortTermLufs = -120.0f;
    float truePeakDb = -120.0f;
    float samplePeakDb = -120.0f;
    float rmsLDb = -120.0f;
    float rmsRDb = -120.0f;
    float correlation = 0.0f;
    float peakToShortTerm = 0.0f;
};
