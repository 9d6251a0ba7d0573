#pragma once

#include "engine/HistoryRecord.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

// A biquad in transposed direct form II, double precision.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    double process (double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// 4x polyphase interpolator that estimates the true (inter-sample) peak.
struct TruePeakInterpolator
{
    static constexpr int maxBlock = 256;

    float taps[4][12] = {};
    float delayLine[16] = {};  // the newest 16 inputs; writeIndex is the next slot
    int writeIndex = 0;

    // Linear true peak at this sample: the largest interpolated magnitude.
    float process (float sample) noexcept;

    // The same for n (at most maxBlock) consecutive samples, bit for bit: each
    // phase still sums its 12 products in tap order, but many outputs at once.
    void processBlock (const float* in, float* out, int n) noexcept;
};

// One closed block inside the 30-block loudness window.
struct BlockRecord
{
    double msKL = 0.0, msKR = 0.0, msL = 0.0, msR = 0.0, meanLR = 0.0;
    float truePeakMax = 0.0f;
};

// Consumer-side position in the history ring. Only the consumer thread touches it,
// and there is one consumer at a time (the ring has a single read index). The
// audio thread never moves the read index: a reset publishes a mark (the write
// index at the reset) together with an epoch, and the consumer jumps to the mark
// when it sees a new epoch.
struct HistoryCursor
{
    uint32_t seenEpoch = 0;
    bool awaitingReset = false;  // discard records until an epoch after awaitedEpoch
    uint32_t awaitedEpoch = 0;
    bool attached = false;       // false until the cursor has taken over the read position
};

// The lowest sample rate measured: no audio hardware runs slower, and below about
// 3.4 kHz the K-weighting shelf would lie above the Nyquist frequency. Rates below
// it (and non-finite ones) are a host's nonsense, never designed for.
constexpr double minSampleRate = 8000.0;

inline bool isUsableSampleRate (double rate) noexcept
{
    return rate >= minSampleRate && rate <= std::numeric_limits<double>::max();
}

// The largest sample magnitude analysed (+120 dBFS); larger finite samples are
// analysed at this magnitude and still count as overs.
constexpr float maxSampleMagnitude = 1.0e6f;

// Filter design for one channel's K-weighting (BS.1770 pre-filter and RLB high-pass).
void designKWeighting (double sampleRate, Biquad& stage1, Biquad& stage2);

// Fills the 48 polyphase taps (independent of the rate) and clears the state.
void designTruePeakFilter (TruePeakInterpolator& filter);

// Measurement state of the processor. process() runs on the audio thread; the
// display side reads the rings, the snapshot values and drains the history ring.
class SignalAnalyser
{
public:
    static constexpr int ringSize = 65536;
    static constexpr uint64_t ringMask = 0xFFFF;
    static constexpr int historySize = 2048;
    static constexpr int windowBlocks = 30;

    SignalAnalyser();

    // Audio thread (or the host thread inside prepareToPlay).
    void process (const float* left, const float* right, int n) noexcept;
    void reset() noexcept;

    // Designs the filters and the 100 ms block length for a sample rate (positive
    // and finite), then resets. Not while process runs.
    void prepare (double rate) noexcept;

    // Pushes one record into the history ring; drops it when the ring is full.
    // shortTermBlocks: the blocks its short-term window spans (windowBlocks once the
    // window is a whole 3 s). Producer side only (audio thread, from the block close).
    void pushHistory (const HistoryRecord& record, int shortTermBlocks = windowBlocks) noexcept;

    // Consumer side of the history ring (display thread only).
    // attach: take over where the previous consumer stopped, so a consumer that
    // starts late (an editor opened during playback) still gets every record queued
    // since the last reset; records from before that reset, or from before a reset
    // still pending, are skipped. Optional: popHistory attaches by itself.
    void attachHistory (HistoryCursor& cursor) noexcept;
    // Takes the next record for this cursor; false when none is available. When
    // shortTermBlocks is given it receives the span of the record's short-term window.
    bool popHistory (HistoryCursor& cursor, HistoryRecord& out, int* shortTermBlocks = nullptr) noexcept;
    // Raises the reset request; the cursor discards records until the audio
    // thread has performed that reset.
    void requestReset (HistoryCursor& cursor) noexcept;

    // --- Sample rings (written by the audio thread, read by the feature analyser).
    std::vector<float> ringL, ringR;
    std::atomic<uint64_t> ringWritePos { 0 };

    // --- MeterSnapshot: published values, each read on its own.
    std::atomic<float> callPeakL { 0.0f }, callPeakR { 0.0f };
    std::atomic<float> callTruePeakL { 0.0f }, callTruePeakR { 0.0f };
    std::atomic<float> momentaryLufs { -120.0f }, shortTermLufs { -120.0f };
    std::atomic<float> rmsL { -120.0f }, rmsR { -120.0f };
    std::atomic<float> correlation { 0.0f }, balance { 0.0f };
    std::atomic<float> dcL { 0.0f }, dcR { 0.0f };
    std::atomic<float> blockTruePeakL { 0.0f }, blockTruePeakR { 0.0f };
    std::atomic<float> blockPeakL { 0.0f }, blockPeakR { 0.0f };
    std::atomic<uint64_t> oversL { 0 }, oversR { 0 }, truePeakOvers { 0 };
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<int> numChannels { 2 };
    std::atomic<bool> resetRequest { false };

    // --- History ring: one producer (block close), one consumer (meter state).
    HistoryRecord history[historySize];
    uint8_t historyShortTermBlocks[historySize] = {};  // beside each record: its short-term window span
    std::atomic<int> historyWrite { 0 };
    std::atomic<int> historyRead { 0 };  // written by the consumer only
    // Consumer state kept for the next consumer, written by the consumer only: the
    // reset epoch whose mark it has reached (so the next one knows whether
    // historyRead already lies past the mark), and a requested reset it still waits
    // for (awaitingFlag | the epoch visible at the request).
    std::atomic<uint32_t> historyReadEpoch { 0 };
    std::atomic<uint32_t> historyAwaitedReset { 0 };
    static constexpr uint32_t awaitingFlag = 0x10000;
    // Reset mark: (epoch << 16) | write index at the reset; written by reset().
    std::atomic<uint32_t> historyResetMark { 0 };

    // Design entry points used by prepareToPlay.
    Biquad kWeighting[4];  // stage 1 left, stage 1 right, stage 2 left, stage 2 right
    TruePeakInterpolator truePeakFilterL, truePeakFilterR;
    int blockLength = 4800;

private:
    // Sums, maxima and over counts of the block being filled. process() works on a
    // copy in locals and stores it back at the end of the call.
    struct Accumulators
    {
        double kL = 0.0, kR = 0.0, l2 = 0.0, r2 = 0.0, lr = 0.0, sumL = 0.0, sumR = 0.0;
        float peak = 0.0f, truePeak = 0.0f;
        float truePeakL = 0.0f, truePeakR = 0.0f, peakL = 0.0f, peakR = 0.0f;
        uint64_t oversL = 0, oversR = 0, truePeakOvers = 0;
    };

    // Publishes the block that sums describe: window values, meters, one history record.
    void closeBlock (const Accumulators& sums) noexcept;
    void windowAverage (int n, double& msKL, double& msKR, double& msL, double& msR,
                        double& meanLR, float& truePeakMax) const noexcept;

    Accumulators acc;
    int blockFill = 0;
    BlockRecord blocks[windowBlocks];
    int blockPos = 0;
    int blockCount = 0;
};
