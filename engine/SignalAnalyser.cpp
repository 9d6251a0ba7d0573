#include "engine/SignalAnalyser.h"

#include "engine/Decibels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Mean-square sum of both K-weighted channels to LUFS.
float loudnessFromEnergy (double sum) noexcept
{
    if (sum > 1e-24)
        return (float) (10.0 * std::log10 (sum)) - 0.691f;  // rounded to float, then the offset
    return -120.0f - 0.691f;
}

double besselI0 (double z) noexcept
{
    double sum = 0.0, term = 1.0;  // (z/2)^k / k!
    for (int k = 0; k < 30; ++k)
    {
        if (k > 0)
            term *= (z * 0.5) / k;
        sum += term * term;
    }
    return sum;
}

// NaN and infinities would poison the filter states until the next reset: the
// analysis sees them as silence. A finite sample is limited to a magnitude no real
// signal reaches, so that no filter, sum or spectrum of it can overflow (one sample
// of 3e38 made the K-weighting infinite). The audio itself is never touched.
inline float sanitise (float x) noexcept
{
    return std::isfinite (x) ? std::clamp (x, -maxSampleMagnitude, maxSampleMagnitude) : 0.0f;
}

// A sample over: at least full scale, or not a number at all (so a broken signal
// shows on the over counters).
inline uint8_t isOver (float x) noexcept
{
    return std::abs (x) < 1.0f ? 0 : 1;
}

// A filter whose state has left the finite numbers would stay there for good.
inline void recoverIfNonFinite (Biquad& stage1, Biquad& stage2) noexcept
{
    if (! std::isfinite (stage1.z1 + stage1.z2 + stage2.z1 + stage2.z2))
        stage1.z1 = stage1.z2 = stage2.z1 = stage2.z2 = 0.0;
}
} // namespace

float TruePeakInterpolator::process (float sample) noexcept
{
    delayLine[writeIndex] = sample;
    float result = 0.0f;
    for (int p = 0; p < 4; ++p)
    {
        float y = 0.0f;
        for (int k = 0; k < 12; ++k)
            y += taps[p][k] * delayLine[(writeIndex - k) & 15];
        result = std::max (result, std::abs (y));
    }
    writeIndex = (writeIndex + 1) & 15;
    return result;
}

void TruePeakInterpolator::processBlock (const float* in, float* out, int n) noexcept
{
    constexpr int past = 11;  // inputs before the block that the 12 taps reach
    float x[past + maxBlock];
    for (int j = 0; j < past; ++j)
        x[j] = delayLine[(writeIndex - past + j) & 15];
    std::copy (in, in + n, x + past);

    // Phase by phase and tap by tap over the whole block, so the inner loops
    // vectorise; each output still adds its products in tap order from 0.
    float peak[maxBlock] = {};
    float y[maxBlock];
    for (int p = 0; p < 4; ++p)
    {
        std::fill (y, y + n, 0.0f);
        for (int k = 0; k < 12; ++k)
        {
            const float tap = taps[p][k];
            const float* newest = x + past - k;
            for (int i = 0; i < n; ++i)
                y[i] += tap * newest[i];
        }
        for (int i = 0; i < n; ++i)
            peak[i] = std::max (peak[i], std::abs (y[i]));
    }
    std::copy (peak, peak + n, out);

    for (int j = std::max (0, n - 16); j < n; ++j)
        delayLine[(writeIndex + j) & 15] = in[j];
    writeIndex = (writeIndex + n) & 15;
}

void designKWeighting (double fs, Biquad& stage1, Biquad& stage2)
{
    {
        const double K = std::tan (5284.078578647628 / fs);
        const double Vh = std::pow (10.0, 0.19999219269866736);
        const double Vb = std::pow (Vh, 0.4996667741545416);
        const double Q = 0.7071752369554196;
        const double a0 = 1.0 + K / Q + K * K;
        stage1.b0 = (Vh + Vb * K / Q + K * K) / a0;
        stage1.b1 = 2.0 * (K * K - Vh) / a0;
        stage1.b2 = (Vh - Vb * K / Q + K * K) / a0;
        stage1.a1 = 2.0 * (K * K - 1.0) / a0;
        stage1.a2 = (1.0 - K / Q + K * K) / a0;
    }
    {
        const double K = std::tan (119.8061151453059 / fs);
        const double Q = 0.5003270373238773;
        const double d = 1.0 + K / Q + K * K;
        stage2.b0 = 1.0;
        stage2.b1 = -2.0;
        stage2.b2 = 1.0;
        stage2.a1 = 2.0 * (K * K - 1.0) / d;
        stage2.a2 = (1.0 - K / Q + K * K) / d;
    }
}

void designTruePeakFilter (TruePeakInterpolator& filter)
{
    double h[48];
    double sum = 0.0;
    const double i0Beta = besselI0 (6.0);
    for (int i = 0; i < 48; ++i)
    {
        const double x = (i - 23.5) * 0.25;
        const double s = std::abs (x) < 1e-9 ? 1.0 : std::sin (kPi * x) / (kPi * x);
        const double r = (i - 23.5) / 23.5;
        const double w = besselI0 (6.0 * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Beta;
        h[i] = s * w;
        sum += h[i];
    }
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 12; ++k)
            filter.taps[p][k] = (float) (h[4 * k + p] * 4.0 / sum);
    std::fill (std::begin (filter.delayLine), std::end (filter.delayLine), 0.0f);
    filter.writeIndex = 0;
}

SignalAnalyser::SignalAnalyser()
    : ringL ((size_t) ringSize, 0.0f), ringR ((size_t) ringSize, 0.0f)
{
    HistoryRecord empty;
    std::fill (std::begin (history), std::end (history), empty);
}

void SignalAnalyser::process (const float* left, const float* right, int n) noexcept
{
    if (resetRequest.exchange (false))
        reset();

    const uint64_t pos = ringWritePos.load (std::memory_order_relaxed);
    float callL = 0.0f, callR = 0.0f, callTL = 0.0f, callTR = 0.0f;

    // Per-sample state lives in locals for the whole call (stored back before a
    // block closes), so the compiler keeps it in registers.
    Biquad s1L = kWeighting[0], s1R = kWeighting[1], s2L = kWeighting[2], s2R = kWeighting[3];
    Accumulators a = acc;
    int fill = blockFill;

    constexpr int chunk = TruePeakInterpolator::maxBlock;
    float xL[chunk], xR[chunk], tL[chunk], tR[chunk], kL[chunk], kR[chunk];
    uint8_t overL[chunk], overR[chunk];

    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        for (int i = 0; i < m; ++i)
        {
            overL[i] = isOver (left[start + i]);
            overR[i] = isOver (right[start + i]);
            xL[i] = sanitise (left[start + i]);
            xR[i] = sanitise (right[start + i]);
        }

        // Into the rings, in at most two pieces around the wrap.
        const size_t first = (size_t) ((pos + (uint64_t) start) & ringMask);
        const size_t head = std::min ((size_t) m, (size_t) ringSize - first);
        std::copy (xL, xL + head, ringL.data() + first);
        std::copy (xR, xR + head, ringR.data() + first);
        std::copy (xL + head, xL + m, ringL.data());
        std::copy (xR + head, xR + m, ringR.data());

        truePeakFilterL.processBlock (xL, tL, m);
        truePeakFilterR.processBlock (xR, tR, m);

        // K-weighting: double filter arithmetic, the input, the stage output and
        // the result in float. A loop of its own whose results go through float
        // arrays: fused with the sums below, GCC 12's SLP vectoriser drops the
        // float roundings.
        recoverIfNonFinite (s1L, s2L);
        recoverIfNonFinite (s1R, s2R);
        for (int i = 0; i < m; ++i)
        {
            kL[i] = (float) s2L.process ((float) s1L.process (xL[i]));
            kR[i] = (float) s2R.process ((float) s1R.process (xR[i]));
        }

        for (int i = 0; i < m; ++i)
        {
            const float l = xL[i], r = xR[i];
            const float tpL = tL[i], tpR = tR[i];
            const float aL = std::abs (l), aR = std::abs (r);

            a.oversL += overL[i];
            a.oversR += overR[i];
            a.truePeakOvers += (tpL > 1.0f || tpR > 1.0f) ? 1u : 0u;

            a.kL += (double) kL[i] * kL[i];
            a.kR += (double) kR[i] * kR[i];
            a.l2 += (double) l * l;
            a.r2 += (double) r * r;
            a.lr += (double) l * r;
            a.sumL += l;
            a.sumR += r;

            a.peak = std::max (a.peak, std::max (aL, aR));
            a.truePeak = std::max (a.truePeak, std::max (tpL, tpR));
            a.truePeakL = std::max (a.truePeakL, tpL);
            a.truePeakR = std::max (a.truePeakR, tpR);
            a.peakL = std::max (a.peakL, aL);
            a.peakR = std::max (a.peakR, aR);

            callL = std::max (callL, aL);
            callR = std::max (callR, aR);
            callTL = std::max (callTL, tpL);
            callTR = std::max (callTR, tpR);

            if (++fill >= blockLength)
            {
                closeBlock (a);
                a = {};
                fill = 0;
            }
        }
    }

    kWeighting[0] = s1L;
    kWeighting[1] = s1R;
    kWeighting[2] = s2L;
    kWeighting[3] = s2R;
    acc = a;
    blockFill = fill;

    ringWritePos.store (pos + (uint64_t) std::max (n, 0), std::memory_order_release);
    callPeakL.exchange (callL);
    callPeakR.exchange (callR);
    callTruePeakL.exchange (callTL);
    callTruePeakR.exchange (callTR);
}

void SignalAnalyser::windowAverage (int n, double& msKL, double& msKR, double& msL, double& msR,
                                    double& meanLR, float& truePeakMax) const noexcept
{
    msKL = msKR = msL = msR = meanLR = 0.0;
    truePeakMax = 0.0f;
    const int count = std::min (blockCount, n);
    if (count <= 0)
        return;
    for (int k = 1; k <= count; ++k)
    {
        const BlockRecord& b = blocks[(blockPos - k + windowBlocks) % windowBlocks];
        msKL += b.msKL;
        msKR += b.msKR;
        msL += b.msL;
        msR += b.msR;
        meanLR += b.meanLR;
        truePeakMax = std::max (truePeakMax, b.truePeakMax);
    }
    msKL /= count;
    msKR /= count;
    msL /= count;
    msR /= count;
    meanLR /= count;
}

void SignalAnalyser::closeBlock (const Accumulators& sums) noexcept
{
    const double v = 1.0 / (double) blockLength;
    blocks[blockPos] = { v * sums.kL, v * sums.kR, v * sums.l2, v * sums.r2, v * sums.lr, sums.truePeak };
    blockPos = (blockPos + 1) % windowBlocks;
    blockCount = std::min (blockCount + 1, windowBlocks);

    double kl, kr, l, r, lr;
    float peak;

    windowAverage (4, kl, kr, l, r, lr, peak);
    const float momentary = blockCount < 4 ? -120.0f : loudnessFromEnergy (kl + kr);

    float peak30;
    windowAverage (windowBlocks, kl, kr, l, r, lr, peak30);
    const float shortTerm = blockCount < 4 ? -120.0f : loudnessFromEnergy (kl + kr);

    windowAverage (3, kl, kr, l, r, lr, peak);
    const float rmsLeft = levelDb (std::sqrt (l));
    const float rmsRight = levelDb (std::sqrt (r));
    const double d = std::sqrt (l * r);
    const float corr = d > 1e-12 ? (float) std::clamp (lr / d, -1.0, 1.0) : 0.0f;
    const float bal = (l + r) > 1e-12 ? (float) ((r - l) / (l + r)) : 0.0f;

    momentaryLufs.exchange (momentary);
    shortTermLufs.exchange (shortTerm);
    rmsL.exchange (rmsLeft);
    rmsR.exchange (rmsRight);
    correlation.exchange (corr);
    balance.exchange (bal);
    dcL.exchange ((float) (v * sums.sumL));
    dcR.exchange ((float) (v * sums.sumR));
    blockTruePeakL.exchange (sums.truePeakL);
    blockTruePeakR.exchange (sums.truePeakR);
    blockPeakL.exchange (sums.peakL);
    blockPeakR.exchange (sums.peakR);
    oversL.fetch_add (sums.oversL);
    oversR.fetch_add (sums.oversR);
    truePeakOvers.fetch_add (sums.truePeakOvers);

    HistoryRecord record;
    record.momentaryLufs = momentary;
    record.shortTermLufs = shortTerm;
    record.truePeakDb = levelDb (sums.truePeak);
    record.samplePeakDb = levelDb (sums.peak);
    record.rmsLDb = rmsLeft;
    record.rmsRDb = rmsRight;
    record.correlation = corr;
    record.peakToShortTerm = (shortTerm > -60.0f && peak30 > 0.0f)
                                 ? (float) (toDecibels (peak30) - (double) shortTerm)
                                 : 0.0f;
    pushHistory (record, blockCount);
}

void SignalAnalyser::prepare (double rate) noexcept
{
    sampleRate.store (rate);
    designKWeighting (rate, kWeighting[0], kWeighting[2]);
    designKWeighting (rate, kWeighting[1], kWeighting[3]);
    designTruePeakFilter (truePeakFilterL);
    designTruePeakFilter (truePeakFilterR);
    // An absurd rate still gives a block length an int can count.
    blockLength = (int) std::clamp (std::round (rate * 0.1), 1.0, (double) std::numeric_limits<int>::max());
    reset();
}

void SignalAnalyser::reset() noexcept
{
    for (auto& b : kWeighting)
        b.z1 = b.z2 = 0.0;
    for (auto* f : { &truePeakFilterL, &truePeakFilterR })
    {
        std::fill (std::begin (f->delayLine), std::end (f->delayLine), 0.0f);
        f->writeIndex = 0;
    }

    blockFill = 0;
    acc = {};
    std::fill (std::begin (blocks), std::end (blocks), BlockRecord {});
    blockPos = 0;
    blockCount = 0;

    oversL.exchange (0);
    oversR.exchange (0);
    truePeakOvers.exchange (0);
    momentaryLufs.exchange (-120.0f);
    shortTermLufs.exchange (-120.0f);
    rmsL.exchange (-120.0f);
    rmsR.exchange (-120.0f);
    correlation.exchange (0.0f);
    balance.exchange (0.0f);
    dcL.exchange (0.0f);
    dcR.exchange (0.0f);
    blockTruePeakL.exchange (0.0f);
    blockTruePeakR.exchange (0.0f);
    blockPeakL.exchange (0.0f);
    blockPeakR.exchange (0.0f);

    // Empty the history ring without touching the consumer's read index: publish
    // where the ring stands now under a new epoch; the consumer jumps there. The
    // mark is stored before any later record is published, so a consumer that
    // sees such a record also sees the mark.
    const uint32_t epoch = ((historyResetMark.load (std::memory_order_relaxed) >> 16) + 1) & 0xFFFF;
    const uint32_t mark = (uint32_t) historyWrite.load (std::memory_order_relaxed);
    historyResetMark.store ((epoch << 16) | mark, std::memory_order_release);
}

void SignalAnalyser::pushHistory (const HistoryRecord& record, int shortTermBlocks) noexcept
{
    const int write = historyWrite.load (std::memory_order_relaxed);
    const int next = (write + 1) % historySize;
    // Full when the next slot is the consumer's read index. Records the consumer
    // has not yet skipped after a reset still count, so nothing it may be reading
    // is ever overwritten.
    if (next == historyRead.load (std::memory_order_acquire))
        return;
    history[write] = record;
    historyShortTermBlocks[write] = (uint8_t) std::clamp (shortTermBlocks, 0, (int) windowBlocks);
    historyWrite.store (next, std::memory_order_release);
}

void SignalAnalyser::attachHistory (HistoryCursor& cursor) noexcept
{
    // The records from historyRead to historyWrite were never read and the producer
    // never overwrites unread slots. If the last reset's epoch is one the consumers
    // have not reached yet, the first pop jumps to its mark; otherwise historyRead
    // already lies past it and every queued record is valid.
    cursor.seenEpoch = historyReadEpoch.load (std::memory_order_acquire);
    cursor.attached = true;

    // A reset that an earlier consumer requested and has not yet seen performed:
    // the records before it are stale for this consumer too.
    const uint32_t awaited = historyAwaitedReset.load (std::memory_order_acquire);
    cursor.awaitingReset = (awaited & awaitingFlag) != 0;
    cursor.awaitedEpoch = awaited & 0xFFFF;
}

bool SignalAnalyser::popHistory (HistoryCursor& cursor, HistoryRecord& out, int* shortTermBlocks) noexcept
{
    if (! cursor.attached)
        attachHistory (cursor);

    for (;;)
    {
        // The write index first, then the mark: a reset that came before any of
        // the records below the write index is then visible in the mark, so no
        // record of a newer epoch is taken before the jump to its mark.
        const int write = historyWrite.load (std::memory_order_acquire);
        const uint32_t mark = historyResetMark.load (std::memory_order_acquire);
        const uint32_t epoch = mark >> 16;
        if (epoch != cursor.seenEpoch)
        {
            // Everything before the mark was measured before a reset: skip it.
            cursor.seenEpoch = epoch;
            historyRead.store ((int) (mark & 0xFFFF), std::memory_order_release);
            historyReadEpoch.store (epoch, std::memory_order_release);
            if (cursor.awaitingReset && epoch != cursor.awaitedEpoch)
            {
                cursor.awaitingReset = false;
                historyAwaitedReset.store (0, std::memory_order_release);
            }
            continue;
        }

        const int read = historyRead.load (std::memory_order_relaxed);
        if (read == write)
            return false;
        out = history[read];
        if (shortTermBlocks != nullptr)
            *shortTermBlocks = historyShortTermBlocks[read];
        historyRead.store ((read + 1) % historySize, std::memory_order_release);
        if (! cursor.awaitingReset)
            return true;
        // Measured before the requested reset: discard.
    }
}

void SignalAnalyser::requestReset (HistoryCursor& cursor) noexcept
{
    if (! cursor.attached)
        attachHistory (cursor);
    // The epoch is read before the request is raised, so the reset that serves
    // the request always carries a later epoch.
    cursor.awaitingReset = true;
    cursor.awaitedEpoch = historyResetMark.load (std::memory_order_acquire) >> 16;
    historyAwaitedReset.store (awaitingFlag | cursor.awaitedEpoch, std::memory_order_release);
    resetRequest.exchange (true);
}
