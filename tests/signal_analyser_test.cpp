/*
 * Tests SignalAnalyser: the K-weighting and true-peak filter designs, true-peak readings, loudness
 * windows, levels and stereo measures, over counting, block handling and resets, and the history
 * ring that carries one record per closed block to a consumer. Most tests go through Chain, which
 * prepares an analyser, attaches a HistoryCursor as the reader, feeds stereo samples in calls of a
 * chosen size and drains the records. Reference models here compute the same measures in double
 * from the designed coefficients, so the analyser's records can be checked bit for bit or within
 * stated tolerances. A requested reset takes effect only at the analyser's next process call, and
 * several tests rely on that order.
 */
#include "engine/KavoProcessor.h"
#include "engine/SignalAnalyser.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using Samples = std::vector<float>;

// The value a record holds once four blocks exist and the K-weighted mean square is at or below
// the floor: the -120 floor with the 0.691 offset taken off, as the model's lufs lambda below
// computes it. Records before the fourth close hold plain -120 instead.
constexpr float silenceLufs = -120.0f - 0.691f;

// The chain prepared the way the processor prepares it, with a history cursor.
struct Chain
{
    // Held through a pointer so that a second Chain can take the same analyser over and attach its
    // own cursor, as the late-consumer test does.
    std::unique_ptr<SignalAnalyser> analyser = std::make_unique<SignalAnalyser>();
    // This consumer's read position in the history ring; popHistory and requestReset both take it.
    HistoryCursor cursor;

    // The default rate of 48 kHz gives blocks of 4800 samples, which most tests below count in.
    explicit Chain (double rate = 48000.0)
    {
        analyser->prepare (rate);
        // Attaching registers this cursor as the reader; only then does drain see the records this
        // chain closes.
        analyser->attachHistory (cursor);
    }

    // A second consumer of a chain whose first consumer went away.
    explicit Chain (std::unique_ptr<SignalAnalyser> taken)
        : analyser (std::move (taken))
    {
        // No prepare here: the taken analyser keeps its rate, filter states and queued records,
        // and attaching the new cursor takes over the read position.
        analyser->attachHistory (cursor);
    }

    // Lets tests reach the analyser's members as chain->member.
    SignalAnalyser* operator->() { return analyser.get(); }

    // Splits the input into calls of blockSize samples, the last one shorter: 9600 samples at 512
    // give 18 calls of 512 and one of 384. right must be at least as long as left.
    void feed (const Samples& left, const Samples& right, int blockSize = 512)
    {
        for (size_t i = 0; i < left.size(); i += (size_t) blockSize)
        {
            const int n = (int) std::min ((size_t) blockSize, left.size() - i);
            analyser->process (left.data() + i, right.data() + i, n);
        }
    }

    // Passes the same vector for both channels, so the analyser receives one pointer twice:
    // identical left and right input.
    void feedMono (const Samples& both, int blockSize = 512) { feed (both, both, blockSize); }

    // Pops until popHistory reports nothing more, so the vector holds every record this cursor may
    // read, oldest first.
    std::vector<HistoryRecord> drain()
    {
        std::vector<HistoryRecord> out;
        HistoryRecord r;
        while (analyser->popHistory (cursor, r))
            out.push_back (r);
        return out;
    }
};

// Every field of a history record, by name.
const struct
{
    const char* name;
    // A pointer to a float member, so a loop can reach each field of any record as record.*field.
    float HistoryRecord::*field;
} recordFields[] = {
    { "momentaryLufs", &HistoryRecord::momentaryLufs }, { "shortTermLufs", &HistoryRecord::shortTermLufs },
    { "truePeakDb", &HistoryRecord::truePeakDb },       { "samplePeakDb", &HistoryRecord::samplePeakDb },
    { "rmsLDb", &HistoryRecord::rmsLDb },               { "rmsRDb", &HistoryRecord::rmsRDb },
    { "correlation", &HistoryRecord::correlation },     { "peakToShortTerm", &HistoryRecord::peakToShortTerm },
};
// Eight floats of four bytes make 32; if HistoryRecord gains a float that is not listed here, the
// sizes differ and the build fails. This holds only while every field is a float with no padding.
static_assert (sizeof (recordFields) / sizeof (recordFields[0]) * sizeof (float) == sizeof (HistoryRecord),
               "a field of HistoryRecord is missing here");

// Every field of two history records is equal.
void expectSameRecord (const HistoryRecord& a, const HistoryRecord& b)
{
    // Exact equality per field: a NaN in either record fails the check, and the field name is
    // printed with the failure.
    for (const auto& f : recordFields)
        EXPECT_EQ (a.*f.field, b.*f.field) << f.name;
}

Samples silence (int length) { return Samples ((size_t) length, 0.0f); }

// Takes a by value, so the caller's vector is left alone and the joined copy is returned.
Samples concat (Samples a, const Samples& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// Works on its own copy; a gain of -1 gives the inverted signal used in the stereo cases.
Samples scaled (Samples s, float gain)
{
    for (auto& x : s)
        x *= gain;
    return s;
}

// A record whose sequence number travels in the momentary field (exact up to 2^24).
HistoryRecord numbered (int sequence)
{
    // Only the momentary field is set; the other fields keep whatever HistoryRecord's default
    // initialisation gives them.
    HistoryRecord r;
    r.momentaryLufs = (float) sequence;
    return r;
}

std::vector<int> sequencesOf (const std::vector<HistoryRecord>& records)
{
    std::vector<int> out;
    for (const auto& r : records)
        out.push_back ((int) r.momentaryLufs);
    return out;
}

// Half-open: range (0, 3) gives 0, 1, 2, and range (5, 5) gives nothing.
std::vector<int> range (int first, int end)
{
    std::vector<int> out;
    for (int i = first; i < end; ++i)
        out.push_back (i);
    return out;
}

// The 48-tap Kaiser-windowed sinc of the true-peak filter, computed here in double
// with the library's Bessel function, normalised to a sum of 4.
std::vector<double> referenceTruePeakTaps()
{
    std::vector<double> h (48);
    double sum = 0.0;
    for (int i = 0; i < 48; ++i)
    {
        // The sinc is sampled every quarter sample, centred between taps 23 and 24, so x never
        // reaches zero and no 0/0 arises: tap 0 sits at x = -5.875 and tap 23 at x = -0.125.
        const double x = (i - 23.5) * 0.25;
        const double sinc = std::sin (signals::pi * x) / (signals::pi * x);
        // r runs from -1 at tap 0 to +1 at tap 47, so the window falls to I0(0)/I0(6) at both ends
        // and peaks in the middle.
        const double r = (i - 23.5) / 23.5;
        // Kaiser window with shape parameter 6, normalised by I0(6) so its centre is near 1;
        // std::cyl_bessel_i (0, x) is the modified Bessel function I0.
        h[(size_t) i] = sinc * std::cyl_bessel_i (0.0, 6.0 * std::sqrt (1.0 - r * r)) / std::cyl_bessel_i (0.0, 6.0);
        sum += h[(size_t) i];
    }
    // Scaling the total to 4 gives each of the four interpolation phases a sum near 1, so a
    // constant input reads at its own level on every phase.
    for (auto& v : h)
        v *= 4.0 / sum;
    return h;
}

// Largest interpolated magnitude over samples [from, end) of x, filtered in double
// from a silent start.
double referenceTruePeak (const Samples& x, size_t from, size_t end)
{
    // Polyphase evaluation: phase p of output i uses taps 4k+p on the 12 newest inputs. Samples
    // before from still feed the filter, but only outputs from from onwards count toward the peak.
    const auto h = referenceTruePeakTaps();
    double peak = 0.0;
    for (size_t i = from; i < end; ++i)
        for (int p = 0; p < 4; ++p)
        {
            double y = 0.0;
            // k <= i skips inputs before the start of x, which is what filtering from a silent
            // start means.
            for (int k = 0; k < 12 && (size_t) k <= i; ++k)
                y += h[(size_t) (4 * k + p)] * x[i - (size_t) k];
            peak = std::max (peak, std::abs (y));
        }
    return peak;
}

// |H(f)| of the best-passing phase: no phase can read a sine higher than this.
double largestPhaseGain (double frequency, double rate)
{
    const auto h = referenceTruePeakTaps();
    // w is the frequency in radians per sample: 12 kHz at 48 kHz gives pi/2.
    const double w = 2.0 * signals::pi * frequency / rate;
    double largest = 0.0;
    for (int p = 0; p < 4; ++p)
    {
        double re = 0.0, im = 0.0;
        for (int k = 0; k < 12; ++k)
        {
            re += h[(size_t) (4 * k + p)] * std::cos (w * k);
            // Accumulates H(w) = sum of h·e^(-iwk) over the phase's 12 taps, real and imaginary
            // parts apart.
            im -= h[(size_t) (4 * k + p)] * std::sin (w * k);
        }
        // The largest magnitude over the four phases is the highest any phase can read a unit sine
        // at this frequency.
        largest = std::max (largest, std::hypot (re, im));
    }
    return largest;
}

// Gain in dB of a biquad whose denominator is 1 + a1·z^-1 + a2·z^-2: the squared magnitudes of
// numerator and denominator at e^(iw) are divided, and 10·log10 of that power ratio is the dB
// gain.
double biquadGainDb (const Biquad& b, double frequency, double rate)
{
    const double w = 2.0 * signals::pi * frequency / rate;
    const double c1 = std::cos (w), s1 = std::sin (w), c2 = std::cos (2 * w), s2 = std::sin (2 * w);
    const double nr = b.b0 + b.b1 * c1 + b.b2 * c2, ni = -(b.b1 * s1 + b.b2 * s2);
    const double dr = 1.0 + b.a1 * c1 + b.a2 * c2, di = -(b.a1 * s1 + b.a2 * s2);
    return 10.0 * std::log10 ((nr * nr + ni * ni) / (dr * dr + di * di));
}
} // namespace

// ---------------------------------------------------------------------------
// Filter design

TEST (SignalAnalyserDesign, KWeightingAt48kHzGivesTheBs1770Coefficients)
{
    Biquad shelf, highPass;
    designKWeighting (48000.0, shelf, highPass);
    // At 1e-12 the design has to reproduce the listed coefficients to almost double precision, not
    // merely to the printed digits' float rounding.
    const double tolerance = 1e-12;
    EXPECT_NEAR (shelf.b0, 1.53512485958697, tolerance);
    EXPECT_NEAR (shelf.b1, -2.69169618940638, tolerance);
    EXPECT_NEAR (shelf.b2, 1.19839281085285, tolerance);
    EXPECT_NEAR (shelf.a1, -1.69065929318241, tolerance);
    EXPECT_NEAR (shelf.a2, 0.73248077421585, tolerance);
    // The high-pass numerator is checked for exact equality, so the design must set 1, -2, 1
    // directly rather than compute them.
    EXPECT_EQ (highPass.b0, 1.0);
    EXPECT_EQ (highPass.b1, -2.0);
    EXPECT_EQ (highPass.b2, 1.0);
    EXPECT_NEAR (highPass.a1, -1.99004745483398, tolerance);
    EXPECT_NEAR (highPass.a2, 0.99007225036621, tolerance);
}

// At other rates the combined shelf and high-pass response must match the 48 kHz design within
// 0.05 dB at five frequencies from 30 Hz to 10 kHz.
TEST (SignalAnalyserDesign, KWeightingKeepsItsShapeAtEveryRateAndLeavesStatesAlone)
{
    Biquad shelf48, highPass48;
    designKWeighting (48000.0, shelf48, highPass48);
    for (double rate : { 44100.0, 88200.0, 96000.0, 192000.0 })
    {
        Biquad shelf, highPass;
        // Non-zero states set before the design: designKWeighting must change only coefficients,
        // so a running filter can be redesigned without its state being touched.
        shelf.z1 = 0.25;
        highPass.z2 = -0.5;
        designKWeighting (rate, shelf, highPass);
        EXPECT_EQ (shelf.z1, 0.25);
        EXPECT_EQ (highPass.z2, -0.5);
        for (double f : { 30.0, 100.0, 997.0, 4000.0, 10000.0 })
        {
            const double expected = biquadGainDb (shelf48, f, 48000.0) + biquadGainDb (highPass48, f, 48000.0);
            EXPECT_NEAR (biquadGainDb (shelf, f, rate) + biquadGainDb (highPass, f, rate), expected, 0.05)
                << rate << " Hz at " << f << " Hz";
        }
    }
}

TEST (SignalAnalyserDesign, TruePeakTapsAreTheNormalisedKaiserSincAndClearTheState)
{
    TruePeakInterpolator filter;
    // The delay line and write index are filled with other values first, so the checks below show
    // that the design clears them.
    std::fill (std::begin (filter.delayLine), std::end (filter.delayLine), 3.0f);
    filter.writeIndex = 7;
    designTruePeakFilter (filter);

    const auto h = referenceTruePeakTaps();
    double total = 0.0;
    for (int p = 0; p < 4; ++p)
    {
        double phaseSum = 0.0;
        for (int k = 0; k < 12; ++k)
        {
            // taps[p][k] must equal the reference's tap 4k+p within float rounding of the double
            // values.
            EXPECT_NEAR (filter.taps[p][k], h[(size_t) (4 * k + p)], 2e-7) << "phase " << p << " tap " << k;
            phaseSum += filter.taps[p][k];
        }
        // Each phase alone sums to about 1, not just the four together to 4.
        EXPECT_NEAR (phaseSum, 1.0, 3e-5);
        total += phaseSum;
    }
    EXPECT_NEAR (total, 4.0, 1e-5);
    for (float v : filter.delayLine)
        EXPECT_EQ (v, 0.0f);
    EXPECT_EQ (filter.writeIndex, 0);
}

TEST (SignalAnalyserDesign, BlockLengthIsATenthOfASecondAtLeastOneSample)
{
    struct Case { double rate; int blockLength; };
    // Blocks are a tenth of the rate: 11025 Hz gives 1102.5, which becomes 1103, and 4 Hz gives
    // 0.4, which becomes 1, the least a block can be.
    const Case cases[] = { { 22050.0, 2205 }, { 44100.0, 4410 }, { 48000.0, 4800 }, { 88200.0, 8820 },
                           { 96000.0, 9600 }, { 192000.0, 19200 }, { 11025.0, 1103 }, { 4.0, 1 } };
    for (const auto& c : cases)
    {
        // The chain itself, which takes any positive rate (the processor refuses
        // rates below 8 kHz).
        auto processor = std::make_unique<KavoProcessor>();
        // The analyser as a member of the processor, prepared here directly at the case's rate
        // rather than through the processor.
        SignalAnalyser& chain = processor->analyser;
        chain.prepare (c.rate);
        HistoryCursor cursor;
        chain.attachHistory (cursor);
        HistoryRecord record;

        const Samples x = signals::noise (c.blockLength, 0.5);
        // One sample short of a block closes nothing; at 4 Hz this is a call of zero samples.
        chain.process (x.data(), x.data(), c.blockLength - 1);
        EXPECT_FALSE (chain.popHistory (cursor, record)) << c.rate;
        // The single last sample completes the block: exactly one record follows, and a second pop
        // finds none.
        chain.process (x.data() + c.blockLength - 1, x.data(), 1);
        EXPECT_TRUE (chain.popHistory (cursor, record)) << c.rate;
        EXPECT_FALSE (chain.popHistory (cursor, record)) << c.rate;
    }
}

// ---------------------------------------------------------------------------
// True peak

TEST (SignalAnalyserTruePeak, BlockPathMatchesTheSampleBySamplePathBitForBit)
{
    // Noise at 1.5 and a 1.2 sine near the Nyquist rate give values above full scale and fast
    // swings for both paths to agree on.
    const Samples x = concat (signals::noise (3000, 1.5, 7u), signals::sine (11000.0, 48000.0, 1000, 1.2));
    // Call sizes of 1, around 8 and around 256 make the calls end at many different points of the
    // 16-slot delay line.
    for (int blockSize : { 1, 7, 8, 9, 100, 255, 256 })
    {
        TruePeakInterpolator single, block;
        designTruePeakFilter (single);
        designTruePeakFilter (block);
        Samples out ((size_t) blockSize);
        for (size_t i = 0; i < x.size(); i += (size_t) blockSize)
        {
            const int n = (int) std::min ((size_t) blockSize, x.size() - i);
            block.processBlock (x.data() + i, out.data(), n);
            for (int j = 0; j < n; ++j)
                ASSERT_EQ (out[(size_t) j], single.process (x[i + (size_t) j])) << "block " << blockSize << " sample " << i + (size_t) j;
        }
        // After the same input both filters must be in the same state, or the next call would
        // diverge.
        EXPECT_EQ (block.writeIndex, single.writeIndex);
        for (int j = 0; j < 16; ++j)
            EXPECT_EQ (block.delayLine[j], single.delayLine[j]);
    }
}

TEST (SignalAnalyserTruePeak, SinesReadWhatTheInterpolatorGivesAndNoMoreThanItsRipple)
{
    struct Case { double frequency, phase, amplitude; };
    const Case cases[] = {
        { 100.0, 0.0, 1.0 },    { 997.0, 0.0, 1.0 },    { 1000.0, 0.3, 0.5 },
        { 5000.0, 1.0, 0.9 },   { 12000.0, 0.0, 1.0 },  { 12000.0, signals::pi / 4, 1.0 },
        { 15000.0, 0.2, 1.0 },  { 19000.0, 0.0, 0.8 },  { 21000.0, 2.0, 1.0 },
    };
    const double rate = 48000.0;
    const int warmUp = 100;
    for (const auto& c : cases)
    {
        Chain chain (rate);
        const Samples left = signals::sine (c.frequency, rate, 9600, c.amplitude, c.phase);
        // The right channel is the left one inverted at half level, so its true peak should read
        // half of the left's magnitude.
        const Samples right = scaled (left, -0.5f);
        chain->process (left.data(), right.data(), warmUp);
        // The readings checked below cover only this second call, so the reference starts counting
        // at warmUp while still filtering the first 100 samples.
        chain->process (left.data() + warmUp, right.data() + warmUp, (int) left.size() - warmUp);

        const double expected = referenceTruePeak (left, warmUp, left.size());
        const float readL = chain->callTruePeakL.load();
        const float readR = chain->callTruePeakR.load();
        EXPECT_NEAR (readL, expected, 2e-6) << c.frequency << " Hz, phase " << c.phase;
        EXPECT_NEAR (readR, 0.5 * expected, 2e-6) << c.frequency << " Hz, phase " << c.phase;
        // The interpolated points are no higher than the crest times the passband ripple.
        EXPECT_LE (readL, c.amplitude * largestPhaseGain (c.frequency, rate) + 1e-6) << c.frequency << " Hz";
        if (c.frequency <= 15000.0)
        {
            // Up to 15 kHz the reading stays within 0.15 % above the crest.
            EXPECT_LT (readL, c.amplitude * 1.0015) << c.frequency << " Hz";
        }
    }
}

TEST (SignalAnalyserTruePeak, QuarterRateSineBetweenItsCrestsReadsBelowItsAmplitude)
{
    // Samples 45 degrees from the crests read 0.707. Once the filter is filled, the
    // nearest interpolated point lies 11.25 degrees from a crest: cos(11.25) = 0.981.
    // The block where the sine starts from silence reads the onset's overshoot.
    Chain chain;
    const Samples x = signals::sine (12000.0, 48000.0, 9600, 1.0, signals::pi / 4);
    chain.feedMono (x);
    const auto records = chain.drain();
    // 9600 samples at 4800 per block close exactly two blocks.
    ASSERT_EQ (records.size(), 2u);
    // The block peaks are those of the second block, where the filter is already filled.
    EXPECT_NEAR (chain->blockPeakL.load(), 0.70710678f, 1e-6f);
    EXPECT_NEAR (chain->blockTruePeakL.load(), 0.980, 0.002);
    EXPECT_NEAR (chain->blockTruePeakL.load(), referenceTruePeak (x, 4800, 9600), 2e-6);
    const double onset = referenceTruePeak (x, 0, 4800);
    // The first record covers the onset from silence, where the interpolated points overshoot to
    // between 0.99 and 1.0.
    EXPECT_NEAR (records[0].truePeakDb, 20.0 * std::log10 (onset), 2e-5);
    EXPECT_GT (onset, 0.99);
    EXPECT_LT (onset, 1.0);
}

// ---------------------------------------------------------------------------
// Loudness

TEST (SignalAnalyserLoudness, FullScale997HzSineReadsZeroOnceFourBlocksExist)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        Chain chain (rate);
        // 4410 at 44.1 kHz, 4800 at 48 kHz, read from the chain rather than computed here.
        const int blockLength = chain->blockLength;
        const Samples x = signals::sine (997.0, rate, 12 * blockLength);
        // Calls of 480 samples: at 44.1 kHz a block close falls inside a call, since 4410 is not a
        // multiple of 480.
        chain.feedMono (x, 480);
        const auto records = chain.drain();
        ASSERT_EQ (records.size(), 12u) << rate;
        for (size_t i = 0; i < records.size(); ++i)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, close " << i + 1);
            // Closes 1 to 3 have fewer than four blocks, so loudness holds the plain -120 and peak
            // to short-term holds 0.
            if (i < 3)
            {
                EXPECT_EQ (records[i].momentaryLufs, -120.0f);
                EXPECT_EQ (records[i].shortTermLufs, -120.0f);
                EXPECT_EQ (records[i].peakToShortTerm, 0.0f);
            }
            else
            {
                EXPECT_NEAR (records[i].momentaryLufs, 0.0, 0.01);
                EXPECT_NEAR (records[i].shortTermLufs, 0.0, 0.01);
                EXPECT_NEAR (records[i].peakToShortTerm, 0.0, 0.02);
            }
            // A full-scale sine has an RMS of 1/√2, which is -3.0103 dB.
            EXPECT_NEAR (records[i].rmsLDb, -3.0103, 0.01);
            EXPECT_NEAR (records[i].rmsRDb, -3.0103, 0.01);
            EXPECT_NEAR (records[i].correlation, 1.0, 1e-6);
            EXPECT_NEAR (records[i].samplePeakDb, 0.0, 0.01);
        }
        EXPECT_NEAR (chain->momentaryLufs.load(), 0.0, 0.01);
        EXPECT_NEAR (chain->shortTermLufs.load(), 0.0, 0.01);
        // Equal channels give a balance of exactly 0.
        EXPECT_EQ (chain->balance.load(), 0.0f);
    }
}

TEST (SignalAnalyserLoudness, SilenceAfterAResetReadsTheFloors)
{
    Chain chain;
    chain.feedMono (signals::sine (997.0, 48000.0, 9600));  // something to forget
    // The request only takes effect at the next process call, which comes from the first feed
    // below; the two sine records queued earlier are discarded by it.
    chain->requestReset (chain.cursor);
    chain.feedMono (silence (6 * 4800));
    const auto records = chain.drain();
    ASSERT_EQ (records.size(), 6u);
    for (size_t i = 0; i < records.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "close " << i + 1);
        // Three closes after the reset still lack four blocks and read -120; from the fourth on
        // the silent mean square gives silenceLufs.
        EXPECT_EQ (records[i].momentaryLufs, i < 3 ? -120.0f : silenceLufs);
        EXPECT_EQ (records[i].shortTermLufs, i < 3 ? -120.0f : silenceLufs);
        EXPECT_EQ (records[i].truePeakDb, -120.0f);
        EXPECT_EQ (records[i].samplePeakDb, -120.0f);
        EXPECT_EQ (records[i].rmsLDb, -120.0f);
        EXPECT_EQ (records[i].rmsRDb, -120.0f);
        EXPECT_EQ (records[i].correlation, 0.0f);
        EXPECT_EQ (records[i].peakToShortTerm, 0.0f);
    }
    EXPECT_EQ (chain->balance.load(), 0.0f);
    EXPECT_EQ (chain->correlation.load(), 0.0f);
}

TEST (SignalAnalyserLoudness, WindowsSlideOneBlockPerClose)
{
    // Four blocks of a full-scale 997 Hz sine (0 LUFS, -3.01 dB RMS), then silence:
    // momentary averages the newest 4 blocks, short-term the newest up to 30, RMS
    // the newest 3. The K-weighted tail of the cut lies in block 5, so the rows
    // below avoid windows where that tail alone decides.
    Chain chain;
    chain.feedMono (concat (signals::sine (997.0, 48000.0, 4 * 4800), silence (31 * 4800)));
    const auto records = chain.drain();
    // 4 loud blocks and 31 silent ones close 35 blocks.
    ASSERT_EQ (records.size(), 35u);

    // A window of blocks of which loudBlocks read 0 LUFS and the rest are silent: 4 loud of 8 give
    // 10·log10(0.5) = -3.01.
    auto lufsOf = [] (double loudBlocks, double blocks) { return 10.0 * std::log10 (loudBlocks / blocks); };
    // No case expects +1 LUFS, so this value marks a momentary reading to skip; close 8's window,
    // blocks 5 to 8, holds only the tail.
    const double any = 1.0;  // not checked in this row
    struct Case { int close; double momentary, shortTerm, rms; };
    const Case cases[] = {
        { 4, 0.0, 0.0, -3.01 },
        { 5, lufsOf (3, 4), lufsOf (4, 5), -3.01 + lufsOf (2, 3) },
        { 6, lufsOf (2, 4), lufsOf (4, 6), -3.01 + lufsOf (1, 3) },
        { 7, lufsOf (1, 4), lufsOf (4, 7), -120.0 },
        { 8, any, lufsOf (4, 8), -120.0 },
        { 10, silenceLufs, lufsOf (4, 10), -120.0 },
        { 30, silenceLufs, lufsOf (4, 30), -120.0 },
        { 33, silenceLufs, lufsOf (1, 30), -120.0 },
        { 35, silenceLufs, silenceLufs, -120.0 },
    };
    for (const auto& c : cases)
    {
        // Close c is the record at index c - 1.
        const HistoryRecord& r = records[(size_t) (c.close - 1)];
        SCOPED_TRACE (testing::Message() << "close " << c.close);
        if (c.momentary != any)
        {
            EXPECT_NEAR (r.momentaryLufs, c.momentary, 0.02);
        }
        EXPECT_NEAR (r.shortTermLufs, c.shortTerm, 0.02);
        EXPECT_NEAR (r.rmsLDb, c.rms, 0.02);
    }

    // Peak to short-term: the largest true peak of the newest 30 blocks, this one
    // included, over the short-term loudness; 0 once that is at or below -60.
    for (size_t close = 4; close <= records.size(); ++close)
    {
        SCOPED_TRACE (testing::Message() << "close " << close);
        const HistoryRecord& r = records[close - 1];
        double peak30 = -120.0;
        // The window covers the newest 30 records up to this close; earlier than close 30 it
        // starts at the first record.
        for (size_t k = close >= 30 ? close - 30 : 0; k < close; ++k)
            peak30 = std::max (peak30, (double) records[k].truePeakDb);
        // When short-term is above -60 the expected value is the window's peak in dB minus the
        // short-term loudness; otherwise 0.
        const double expected = r.shortTermLufs > -60.0f ? peak30 - r.shortTermLufs : 0.0;
        EXPECT_NEAR (r.peakToShortTerm, expected, 1e-4);
    }
    // Index 33 is close 34, whose window is blocks 5 to 34: short-term is still above -60 and a
    // peak remains.
    EXPECT_GT (records[33].peakToShortTerm, 40.0f);  // the cut's peak is still in the window
    // Close 35's window, blocks 6 to 35, is silent: short-term reads silenceLufs, at or below -60,
    // so the value is 0.
    EXPECT_EQ (records[34].peakToShortTerm, 0.0f);
}

TEST (SignalAnalyserLoudness, RecordsMatchAPlainPerSampleModelBitForBit)
{
    // The chain works on blocks of samples with its state in locals; this model
    // takes one sample at a time exactly as the measures are defined: double
    // filter arithmetic with float input, stage output and result, double sums,
    // each level computed in double and stored as float.
    const double rate = 44100.0;
    // A tenth of 44.1 kHz, the block length this rate gives.
    const int blockLength = 4410;
    const int blocks = 80;
    // The last part is noise that reads close to 0 LUFS, where a float step is
    // tiny, so a rounding lost or added in the filters shows in some records.
    const Samples left = concat (concat (signals::noise (20 * blockLength, 0.4, 17u), signals::sine (997.0, rate, 20 * blockLength, 0.7)),
                                 signals::noise (40 * blockLength, 0.854, 31u));
    const Samples right = concat (concat (signals::sine (150.0, rate, 20 * blockLength, 0.2), signals::noise (20 * blockLength, 0.9, 23u)),
                                  signals::noise (40 * blockLength, 0.854, 37u));

    // Per channel a K-weighting shelf, a high-pass and a true-peak interpolator, designed by the
    // same functions the analyser uses.
    Biquad stage1[2], stage2[2];
    TruePeakInterpolator truePeak[2];
    for (int c = 0; c < 2; ++c)
    {
        designKWeighting (rate, stage1[c], stage2[c]);
        designTruePeakFilter (truePeak[c]);
    }
    // Per closed block: the mean squares of the K-weighted channels, of the raw channels and of
    // their product, and the largest true peak of both channels.
    struct Block { double kl, kr, l2, r2, lr; float truePeak; };
    std::vector<Block> closed;
    std::vector<HistoryRecord> expected;
    // Mean over the newest n blocks, or over all of them while fewer exist: n = 4 with two closed
    // blocks averages two. truePeak is the largest rather than a mean.
    auto average = [&closed] (int n, Block& mean)
    {
        const int count = std::min (n, (int) closed.size());
        mean = { 0, 0, 0, 0, 0, 0.0f };
        for (int k = 1; k <= count; ++k)
        {
            const Block& b = closed[closed.size() - (size_t) k];
            mean.kl += b.kl; mean.kr += b.kr; mean.l2 += b.l2; mean.r2 += b.r2; mean.lr += b.lr;
            mean.truePeak = std::max (mean.truePeak, b.truePeak);
        }
        mean.kl /= count; mean.kr /= count; mean.l2 /= count; mean.r2 /= count; mean.lr /= count;
    };
    // Below 1e-24 the summed mean square gives silenceLufs; otherwise the level is rounded to
    // float before 0.691 is taken off in float.
    auto lufs = [] (double s) { return s > 1e-24 ? (float) (10.0 * std::log10 (s)) - 0.691f : silenceLufs; };
    // Amplitudes at or below 1e-12 read -120 dB.
    auto db = [] (double v) { return v > 1e-12 ? 20.0 * std::log10 (v) : -120.0; };

    for (int b = 0; b < blocks; ++b)
    {
        Block sums { 0, 0, 0, 0, 0, 0.0f };
        float peak = 0.0f;
        for (int i = b * blockLength; i < (b + 1) * blockLength; ++i)
        {
            const float x[2] = { left[(size_t) i], right[(size_t) i] };
            float k[2];
            for (int c = 0; c < 2; ++c)
            {
                // Each filter stage's output is rounded to float before the next stage, as the
                // model's comment calls float stage output.
                k[c] = (float) stage2[c].process ((float) stage1[c].process (x[c]));
                // One true-peak value per block, the largest over both channels.
                sums.truePeak = std::max (sums.truePeak, truePeak[c].process (x[c]));
                peak = std::max (peak, std::abs (x[c]));
            }
            sums.kl += (double) k[0] * k[0]; sums.kr += (double) k[1] * k[1];
            sums.l2 += (double) x[0] * x[0]; sums.r2 += (double) x[1] * x[1]; sums.lr += (double) x[0] * x[1];
        }
        // Means are sums multiplied by 1/blockLength; since records are compared bit for bit, this
        // order of rounding has to agree with the chain's.
        const double v = 1.0 / blockLength;
        closed.push_back ({ v * sums.kl, v * sums.kr, v * sums.l2, v * sums.r2, v * sums.lr, sums.truePeak });

        HistoryRecord r;
        Block m4, m30, m3;
        average (4, m4);
        average (30, m30);
        average (3, m3);
        // Momentary and short-term stay at -120 until four blocks have closed.
        r.momentaryLufs = closed.size() < 4 ? -120.0f : lufs (m4.kl + m4.kr);
        r.shortTermLufs = closed.size() < 4 ? -120.0f : lufs (m30.kl + m30.kr);
        r.truePeakDb = (float) db (sums.truePeak);
        r.samplePeakDb = (float) db (peak);
        // RMS comes from the newest three blocks' mean squares, as in the windows test.
        r.rmsLDb = (float) db (std::sqrt (m3.l2));
        r.rmsRDb = (float) db (std::sqrt (m3.r2));
        const double d = std::sqrt (m3.l2 * m3.r2);
        // Correlation is the mean cross product over the two channels' RMS, clamped to [-1, 1]; if
        // either channel is silent it is 0 rather than 0/0.
        r.correlation = d > 1e-12 ? (float) std::clamp (m3.lr / d, -1.0, 1.0) : 0.0f;
        // Peak to short-term needs short-term above -60 and a non-zero peak in the newest 30
        // blocks.
        r.peakToShortTerm = r.shortTermLufs > -60.0f && m30.truePeak > 0.0f
                                ? (float) (db (m30.truePeak) - (double) r.shortTermLufs) : 0.0f;
        expected.push_back (r);
    }

    Chain chain (rate);
    // Calls of 1000 samples, so block closes fall inside calls: 4410 is not a multiple of 1000.
    chain.feed (left, right, 1000);
    const auto records = chain.drain();
    ASSERT_EQ (records.size(), expected.size());
    for (size_t i = 0; i < records.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "close " << i + 1);
        expectSameRecord (records[i], expected[i]);
    }
}

// ---------------------------------------------------------------------------
// Levels, stereo and DC

TEST (SignalAnalyserLevels, RmsCorrelationBalanceAndDcOfChannelPairs)
{
    // Three blocks at 48 kHz; the readings checked are those after the third close.
    const int length = 3 * 4800;
    // An amplitude of 0.5 gives an RMS of 0.5/√2, which is -9.03 dB.
    const Samples tone = signals::sine (440.0, 48000.0, length, 0.5);
    const Samples zero = silence (length);
    struct Case
    {
        const char* name;
        Samples left, right;
        double rmsL, rmsR, correlation, balance, dcL, dcR;
        double tolerance;
    };
    const double none = -120.0;
    // Balance is -1 for left only and +1 for right only; right at half level reads -0.6, which
    // fits the power ratio (0.25 - 1)/(0.25 + 1). The noise RMS of -10.79 dB equals
    // 20·log10(0.5/√3).
    const Case cases[] = {
        { "left only", tone, zero, -9.03, none, 0.0, -1.0, 0.0, 0.0, 0.01 },
        { "right only", zero, tone, none, -9.03, 0.0, 1.0, 0.0, 0.0, 0.01 },
        { "right = -left", tone, scaled (tone, -1.0f), -9.03, -9.03, -1.0, 0.0, 0.0, 0.0, 0.01 },
        { "right at half", tone, scaled (tone, 0.5f), -9.03, -15.05, 1.0, -0.6, 0.0, 0.0, 0.01 },
        { "unrelated noise", signals::noise (length, 0.5, 3u), signals::noise (length, 0.5, 99u),
          -10.79, -10.79, 0.0, 0.0, 0.0, 0.0, 0.1 },
        { "constant 0.5 left", Samples ((size_t) length, 0.5f), zero, 20.0 * std::log10 (0.5), none, 0.0, -1.0,
          0.5, 0.0, 1e-5 },
        { "constant -0.25 both", Samples ((size_t) length, -0.25f), Samples ((size_t) length, -0.25f),
          20.0 * std::log10 (0.25), 20.0 * std::log10 (0.25), 1.0, 0.0, -0.25, -0.25, 1e-5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Chain chain;
        // Calls of 333 samples, an odd size, so block closes fall inside calls.
        chain.feed (c.left, c.right, 333);
        ASSERT_EQ (chain.drain().size(), 3u);
        EXPECT_NEAR (chain->rmsL.load(), c.rmsL, c.tolerance);
        EXPECT_NEAR (chain->rmsR.load(), c.rmsR, c.tolerance);
        EXPECT_NEAR (chain->correlation.load(), c.correlation, c.tolerance);
        EXPECT_NEAR (chain->balance.load(), c.balance, c.tolerance);
        EXPECT_NEAR (chain->dcL.load(), c.dcL, c.tolerance);
        EXPECT_NEAR (chain->dcR.load(), c.dcR, c.tolerance);
        EXPECT_GE (chain->correlation.load(), -1.0f);
        EXPECT_LE (chain->correlation.load(), 1.0f);
    }
}

TEST (SignalAnalyserLevels, MonoInputThroughOnePointerIsFullyCorrelatedAndCentred)
{
    // Noise and a quiet 60 Hz sine at 0.01, fed through one pointer for both channels.
    for (const Samples& x : { signals::noise (9600, 0.3, 5u), signals::sine (60.0, 48000.0, 9600, 0.01) })
    {
        Chain chain;
        chain.feedMono (x, 500);
        ASSERT_EQ (chain.drain().size(), 2u);
        EXPECT_NEAR (chain->correlation.load(), 1.0f, 1e-6f);
        EXPECT_EQ (chain->balance.load(), 0.0f);
        EXPECT_EQ (chain->rmsL.load(), chain->rmsR.load());
        EXPECT_EQ (chain->blockTruePeakL.load(), chain->blockTruePeakR.load());
        // Both sample rings must hold the same samples, since the channels were read from the same
        // memory.
        for (int i = 0; i < 9600; ++i)
            ASSERT_EQ (chain->ringL[(size_t) i], chain->ringR[(size_t) i]);
    }
}

TEST (SignalAnalyserLevels, PeaksPerCallAndPerBlock)
{
    Chain chain;
    Samples left = silence (4800), right = silence (4800);
    left[100] = -0.75f;   // first call
    right[2000] = 0.5f;   // second call
    left[4000] = 0.25f;   // third call
    // Call 1 covers samples 0 to 999 and holds left[100].
    chain->process (left.data(), right.data(), 1000);
    EXPECT_EQ (chain->callPeakL.load(), 0.75f);
    EXPECT_EQ (chain->callPeakR.load(), 0.0f);
    chain->process (left.data() + 1000, right.data() + 1000, 2000);
    // The call peak covers only the latest call: the -0.75 from the first call is gone, and
    // right[2000] lies in samples 1000 to 2999.
    EXPECT_EQ (chain->callPeakL.load(), 0.0f);
    EXPECT_EQ (chain->callPeakR.load(), 0.5f);
    EXPECT_GT (chain->callTruePeakR.load(), 0.4f);
    // 1000 + 2000 + 1800 make 4800, so this call closes the block.
    chain->process (left.data() + 3000, right.data() + 3000, 1800);
    EXPECT_EQ (chain->callPeakL.load(), 0.25f);

    const auto records = chain.drain();
    ASSERT_EQ (records.size(), 1u);
    // The block peaks cover all three calls.
    EXPECT_EQ (chain->blockPeakL.load(), 0.75f);
    EXPECT_EQ (chain->blockPeakR.load(), 0.5f);
    // The record's sample peak is the larger of the two channels' block peaks, 0.75.
    EXPECT_NEAR (records[0].samplePeakDb, 20.0 * std::log10 (0.75), 1e-5);
    const float largestTruePeak = std::max (chain->blockTruePeakL.load(), chain->blockTruePeakR.load());
    EXPECT_NEAR (records[0].truePeakDb, 20.0 * std::log10 (largestTruePeak), 1e-5);
}

// ---------------------------------------------------------------------------
// Overs

TEST (SignalAnalyserOvers, SampleOversCountFromExactlyFullScale)
{
    struct Case { float sample; uint64_t overs; };
    // An over is any sample of magnitude 1.0 or more: 1.0 and -1.0 count, the float just below 1.0
    // does not.
    const Case cases[] = { { 1.0f, 1 }, { -1.0f, 1 }, { std::nextafter (1.0f, 0.0f), 0 }, { 1.5f, 1 }, { -0.5f, 0 } };
    for (const auto& c : cases)
    {
        Chain chain;
        Samples left = silence (4800), right = silence (4800);
        left[10] = c.sample;
        right[20] = c.sample;
        right[30] = c.sample;
        chain.feed (left, right);
        EXPECT_EQ (chain->oversL.load(), c.overs) << c.sample;
        // Two full-scale samples on the right give twice the left count.
        EXPECT_EQ (chain->oversR.load(), 2 * c.overs) << c.sample;
    }
}

TEST (SignalAnalyserOvers, TruePeakOversCountAboveFullScaleOncePerSample)
{
    // An impulse reads its height times each tap; the largest tap decides.
    TruePeakInterpolator filter;
    designTruePeakFilter (filter);
    float largestTap = 0.0f;
    for (const auto& phase : filter.taps)
        for (float t : phase)
            largestTap = std::max (largestTap, t);
    // 1/largestTap rounded in float may miss by one step, so the loops below nudge it one float at
    // a time until the impulse's largest point is exactly 1.0f.
    float exact = 1.0f / largestTap;  // an impulse whose largest interpolated point is exactly 1.0
    while (exact * largestTap < 1.0f)
        exact = std::nextafter (exact, 2.0f);
    while (exact * largestTap > 1.0f)
        exact = std::nextafter (exact, 0.0f);
    ASSERT_EQ (exact * largestTap, 1.0f);
    // The next float above exact, whose largest interpolated point lies above 1.0.
    const float above = std::nextafter (exact, 2.0f);

    auto countOvers = [] (float heightL, int atL, float heightR, int atR)
    {
        Chain chain;
        Samples left = silence (4800), right = silence (4800);
        left[(size_t) atL] = heightL;
        right[(size_t) atR] = heightR;
        chain.feed (left, right);
        return chain->truePeakOvers.load();
    };

    // Two impulses reading exactly 1.0 give no overs: true-peak overs count only above full scale.
    EXPECT_EQ (countOvers (exact, 100, exact, 100), 0u);
    const uint64_t oneImpulse = countOvers (above, 100, 0.0f, 0);
    EXPECT_GE (oneImpulse, 1u);
    EXPECT_EQ (countOvers (0.0f, 0, above, 100), oneImpulse);
    // The same sample index in both channels is counted once, not once per channel.
    EXPECT_EQ (countOvers (above, 100, above, 100), oneImpulse);        // same samples: counted once
    EXPECT_EQ (countOvers (above, 100, above, 2000), 2 * oneImpulse);   // different samples: both
}

TEST (SignalAnalyserOvers, OversArePublishedAtBlockCloseAndClearedByReset)
{
    Chain chain;
    // A 1.2 sine has samples above full scale in every cycle.
    Samples hot = signals::sine (1000.0, 48000.0, 4800, 1.2);
    // 4000 of the block's 4800 samples: counts reach oversL only at the block's close.
    chain.feedMono (Samples (hot.begin(), hot.begin() + 4000));
    EXPECT_EQ (chain->oversL.load(), 0u);  // the block is still open
    chain.feedMono (Samples (hot.begin() + 4000, hot.end()));
    const uint64_t first = chain->oversL.load();
    EXPECT_GT (first, 0u);
    EXPECT_GT (chain->truePeakOvers.load(), 0u);
    chain.feedMono (hot);
    // A second identical block doubles the count.
    EXPECT_EQ (chain->oversL.load(), 2 * first);

    // Sets the flag directly instead of going through requestReset; the 10-sample call that
    // follows performs the reset and clears every counter.
    chain->resetRequest.store (true);
    chain.feedMono (silence (10));
    EXPECT_EQ (chain->oversL.load(), 0u);
    EXPECT_EQ (chain->oversR.load(), 0u);
    EXPECT_EQ (chain->truePeakOvers.load(), 0u);
}

// ---------------------------------------------------------------------------
// Blocks, calls, rings and reset

TEST (SignalAnalyserBlocks, LongCallClosesSeveralBlocksAndKeepsTheRemainder)
{
    Chain chain;
    const Samples x = signals::noise (10000 + 4400, 0.5, 11u);
    // 10000 samples close two blocks (9600) and leave 400 in the open one.
    chain->process (x.data(), x.data(), 10000);
    EXPECT_EQ (chain.drain().size(), 2u);
    // The write position counts every sample taken, across blocks.
    EXPECT_EQ (chain->ringWritePos.load(), 10000u);
    // 400 + 4399 leave the open block one sample short.
    chain->process (x.data() + 10000, x.data() + 10000, 4399);
    EXPECT_EQ (chain.drain().size(), 0u);
    chain->process (x.data() + 14399, x.data() + 14399, 1);
    EXPECT_EQ (chain.drain().size(), 1u);

    // A call of zero samples leaves the write position as it was and reports a call peak of 0.
    chain->process (x.data(), x.data(), 0);
    EXPECT_EQ (chain->ringWritePos.load(), 14400u);
    EXPECT_EQ (chain->callPeakL.load(), 0.0f);
}

TEST (SignalAnalyserBlocks, SampleRingsHoldTheNewestSamplesAcrossTheWrap)
{
    Chain chain;
    const int total = 70001;
    Samples left ((size_t) total), right ((size_t) total);
    for (int i = 0; i < total; ++i)
    {
        left[(size_t) i] = (float) i;
        right[(size_t) i] = (float) -i;
    }
    // 70001 samples in calls of 1000, so the ring wraps within a call.
    chain.feed (left, right, 1000);  // the wrap falls inside a call
    const uint64_t pos = chain->ringWritePos.load();
    ASSERT_EQ (pos, (uint64_t) total);
    for (int k = 1; k <= SignalAnalyser::ringSize; ++k)
    {
        // The k-th newest sample lies at pos - k masked by ringMask, the way the ring is
        // addressed.
        const size_t index = (size_t) ((pos - (uint64_t) k) & SignalAnalyser::ringMask);
        ASSERT_EQ (chain->ringL[index], (float) (total - k)) << k;
        ASSERT_EQ (chain->ringR[index], (float) -(total - k)) << k;
    }
}

TEST (SignalAnalyserBlocks, ResetRequestStartsAFreshBlockAndKeepsTheRings)
{
    Chain chain;
    const Samples x = signals::sine (997.0, 48000.0, 5 * 4800, 0.5);
    // Four blocks close; the fifth is 3000 samples into its length.
    chain.feedMono (Samples (x.begin(), x.begin() + 4 * 4800 + 3000));
    ASSERT_EQ (chain.drain().size(), 4u);
    EXPECT_GT (chain->momentaryLufs.load(), -10.0f);
    const float callPeak = chain->callPeakL.load();
    const float ringSample = chain->ringL[1234];

    chain->resetRequest.store (true);
    EXPECT_GT (chain->momentaryLufs.load(), -10.0f);  // nothing happens before the next call
    // The reset happens at the start of this call, so its 4799 samples begin a fresh block and the
    // 3000 held before are dropped.
    chain->process (x.data(), x.data(), 4799);
    EXPECT_FALSE (chain->resetRequest.load());
    EXPECT_EQ (chain->momentaryLufs.load(), -120.0f);
    EXPECT_EQ (chain->rmsL.load(), -120.0f);
    EXPECT_EQ (chain->blockPeakL.load(), 0.0f);
    // The sample rings are untouched by the reset.
    EXPECT_EQ (chain->ringL[1234], ringSample);
    // The write position keeps counting through the reset.
    EXPECT_EQ (chain->ringWritePos.load(), (uint64_t) (4 * 4800 + 3000 + 4799));
    EXPECT_NE (callPeak, 0.0f);
    EXPECT_EQ (chain.drain().size(), 0u);  // 4799 samples of the fresh block: still open
    chain->process (x.data(), x.data(), 1);
    const auto records = chain.drain();
    ASSERT_EQ (records.size(), 1u);
    // One block after a reset is fewer than four, so momentary reads -120.
    EXPECT_EQ (records[0].momentaryLufs, -120.0f);  // first close after the reset
}

TEST (SignalAnalyserBlocks, ResetClearsFilterStatesSoTheSameInputGivesTheSameResults)
{
    // A reset clears every filter state: the records after it equal a fresh chain's.
    const Samples x = signals::noise (3 * 4800 + 1000, 0.7, 21u);
    const Samples y = signals::sine (3150.0, 48000.0, 5 * 4800, 0.6, 0.4);
    Chain used, fresh;
    // 441-sample calls; x leaves 1000 samples in an open block that the reset drops.
    used.feed (x, scaled (x, -0.3f), 441);
    used->resetRequest.store (true);
    // Empties what used queued before its reset, so only the records after it are compared.
    used.drain();
    used.feed (y, scaled (y, 0.9f), 441);
    fresh.feed (y, scaled (y, 0.9f), 441);
    const auto a = used.drain(), b = fresh.drain();
    ASSERT_EQ (a.size(), 5u);
    ASSERT_EQ (b.size(), 5u);
    for (size_t i = 0; i < a.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "close " << i + 1);
        expectSameRecord (a[i], b[i]);
    }
}

TEST (SignalAnalyserBlocks, NonFiniteSamplesAreAnalysedAsSilenceAndCountAsOvers)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Samples left = signals::sine (997.0, 48000.0, 8 * 4800, 0.5);
    Samples right = signals::noise (8 * 4800, 0.3, 4u);
    Samples cleanL = left, cleanR = right;
    const struct { size_t at; float l, r; } spoiled[] = {
        { 5000, nan, 0.1f }, { 5001, inf, -inf }, { 7000, 0.2f, nan }, { 12000, -inf, inf }, { 12001, nan, nan },
    };
    for (const auto& s : spoiled)
    {
        left[s.at] = s.l;
        right[s.at] = s.r;
        // The clean copy puts 0 where a sample is not finite: the spoilt chain must read it like
        // that.
        cleanL[s.at] = std::isfinite (s.l) ? s.l : 0.0f;
        cleanR[s.at] = std::isfinite (s.r) ? s.r : 0.0f;
    }

    Chain spoilt, clean;
    spoilt.feed (left, right, 256);
    clean.feed (cleanL, cleanR, 256);
    const auto a = spoilt.drain(), b = clean.drain();
    ASSERT_EQ (a.size(), 8u);
    ASSERT_EQ (b.size(), 8u);
    for (size_t i = 0; i < a.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "close " << i + 1);
        EXPECT_TRUE (std::isfinite (a[i].momentaryLufs));
        expectSameRecord (a[i], b[i]);
    }
    EXPECT_EQ (spoilt->dcL.load(), clean->dcL.load());
    // Each broken sample is an over of its channel, so the user sees the signal is broken.
    EXPECT_EQ (clean->oversL.load(), 0u);
    // Left is spoilt at 5000, 5001, 12000 and 12001, right at 5001, 7000, 12000 and 12001: four
    // overs each.
    EXPECT_EQ (spoilt->oversL.load(), 4u);
    EXPECT_EQ (spoilt->oversR.load(), 4u);
    // The right channel's true peak in the last call matches the clean chain's.
    EXPECT_EQ (spoilt->callTruePeakR.load(), clean->callTruePeakR.load());
    for (int i = 0; i < 8 * 4800; ++i)
        ASSERT_TRUE (std::isfinite (spoilt->ringL[(size_t) i]) && std::isfinite (spoilt->ringR[(size_t) i])) << i;
}

TEST (SignalAnalyserBlocks, HugeFiniteSamplesNeverPoisonTheMeters)
{
    // One enormous sample in a steady tone: it counts as an over, and once it has
    // left the 3 s window the meters read the tone again as if it never came.
    const Samples tone = signals::sine (997.0, 48000.0, 40 * 4800, 0.5);
    Chain clean;
    clean.feedMono (tone);
    // The last record of an untouched tone is the reading the spoilt chains must return to.
    const HistoryRecord expected = clean.drain().back();

    const float huge[] = { 3e38f, -3e38f, std::numeric_limits<float>::max(), 1e17f, 1e20f, -2e6f };
    for (float h : huge)
    {
        SCOPED_TRACE (testing::Message() << h);
        Samples left = tone;
        // In block 5, at sample 19300; 40 blocks later it has left the 30-block short-term window.
        left[4 * 4800 + 100] = h;
        Chain chain;
        chain.feed (left, tone);
        const auto records = chain.drain();
        ASSERT_EQ (records.size(), 40u);
        for (const auto& r : records)
            for (const auto& f : recordFields)
                ASSERT_TRUE (std::isfinite (r.*f.field)) << f.name;
        EXPECT_NEAR (records.back().momentaryLufs, expected.momentaryLufs, 0.01f);
        EXPECT_NEAR (records.back().shortTermLufs, expected.shortTermLufs, 0.01f);
        EXPECT_EQ (chain->oversL.load(), 1u);
        EXPECT_EQ (chain->oversR.load(), 0u);
        // The ring holds the huge sample limited to maxSampleMagnitude.
        EXPECT_LE (std::abs (chain->ringL[4 * 4800 + 100]), maxSampleMagnitude);
    }
}

TEST (SignalAnalyserBlocks, NonFiniteFilterStatesRecover)
{
    const Samples tone = signals::sine (997.0, 48000.0, 8 * 4800, 0.5);
    Chain clean;
    clean.feedMono (tone);
    const HistoryRecord expected = clean.drain().back();

    const double poison[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity() };
    for (int stage = 0; stage < 4; ++stage)
    {
        for (double p : poison)
        {
            SCOPED_TRACE (testing::Message() << "filter " << stage << " state " << p);
            Chain chain;
            // A NaN or infinite state in one K-weighting filter at a time; after 8 blocks every
            // record must be finite and the last one must agree with the clean chain's.
            chain->kWeighting[stage].z2 = p;
            chain.feedMono (tone);
            const auto records = chain.drain();
            ASSERT_EQ (records.size(), 8u);
            for (const auto& r : records)
                ASSERT_TRUE (std::isfinite (r.momentaryLufs) && std::isfinite (r.shortTermLufs));
            EXPECT_NEAR (records.back().momentaryLufs, expected.momentaryLufs, 0.01f);
        }
    }
}

TEST (SignalAnalyserBlocks, AudioPathNeverAllocates)
{
    Chain chain;
    const Samples x = signals::noise (30000, 0.9, 8u);
    HistoryRecord record;
    int allocations = -1;
    {
        // Counts allocations made while this object is in scope, so all the calls below are
        // covered.
        kavo::test::AllocationCounter counter;
        chain->process (x.data(), x.data(), 30000);   // several block closes in one call
        // Different pointers for the two channels, so the stereo path is covered too.
        chain->process (x.data(), x.data() + 1, 512);
        chain->requestReset (chain.cursor);
        // The requested reset is performed at the start of this call.
        chain->process (x.data(), x.data(), 10000);   // the reset itself
        while (chain->popHistory (chain.cursor, record)) {}
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
}

// ---------------------------------------------------------------------------
// History ring

TEST (SignalAnalyserHistory, FullRingKeepsTheOldest2047AndDropsLaterRecords)
{
    Chain chain;
    // 2100 pushes with no reads: 2047 is the most the ring holds unread, and the 53 later records
    // are dropped, not written over older ones.
    for (int i = 0; i < 2100; ++i)
        chain->pushHistory (numbered (i));
    EXPECT_EQ (sequencesOf (chain.drain()), range (0, 2047));
    // Once read, there is room again.
    chain->pushHistory (numbered (5000));
    chain->pushHistory (numbered (5001));
    EXPECT_EQ (sequencesOf (chain.drain()), range (5000, 5002));
}

TEST (SignalAnalyserHistory, RecordsArriveInOrderAcrossTheWrap)
{
    Chain chain;
    int next = 0;
    std::vector<int> seen;
    for (int round = 0; round < 5; ++round)
    {
        // 5 rounds of 1500 make 7500 records, so the positions wrap the ring several times.
        for (int i = 0; i < 1500; ++i)
            chain->pushHistory (numbered (next++));
        const auto got = sequencesOf (chain.drain());
        seen.insert (seen.end(), got.begin(), got.end());
    }
    EXPECT_EQ (seen, range (0, next));
}

TEST (SignalAnalyserHistory, LateConsumerTakesWhatWasQueuedSinceTheLastReset)
{
    // A consumer that starts late (an editor opened during playback) takes over the
    // read position: every record queued since the last reset that no consumer has
    // read yet, oldest first; nothing from before a reset, nothing read twice.
    auto push = [] (Chain& chain, int first, int end)
    {
        for (int i = first; i < end; ++i)
            chain->pushHistory (numbered (i));
    };
    auto read = [] (Chain& chain, int count)
    {
        HistoryRecord r;
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE (chain->popHistory (chain.cursor, r));
    };
    struct Case
    {
        const char* name;
        std::function<void (Chain&)> before;  // the earlier consumer is chain.cursor
        std::vector<int> expected;
    };
    // In the wrap case the reset drops 0 to 499, the read takes 500 to 549, and the 1950 records
    // 550 to 2499 fit the 2047 the ring holds.
    const Case cases[] = {
        { "no consumer yet", [&] (Chain& c) { push (c, 0, 100); }, range (0, 100) },
        { "reset while nobody read",
          [&] (Chain& c) { push (c, 0, 50); c->reset(); push (c, 50, 80); }, range (50, 80) },
        { "earlier consumer read part",
          [&] (Chain& c) { push (c, 0, 30); read (c, 10); push (c, 30, 40); }, range (10, 40) },
        { "earlier consumer passed a reset, then the ring went round past its mark",
          [&] (Chain& c) { push (c, 0, 500); c->reset(); push (c, 500, 600); read (c, 50);
                           push (c, 600, 2500); },
          range (550, 2500) },
        { "ring filled without a consumer: the oldest 2047 wait",
          [&] (Chain& c) { push (c, 0, 3000); }, range (0, 2047) },
        { "earlier consumer asked for a reset the audio thread has not done yet",
          [&] (Chain& c) { push (c, 0, 20); c->requestReset (c.cursor); push (c, 20, 30); }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Chain chain;
        // A default cursor: no consumer had attached before the records below were pushed.
        chain.cursor = HistoryCursor {};  // no consumer has attached yet
        c.before (chain);

        // The new Chain attaches its own cursor to the same analyser and so takes over the read
        // position.
        Chain late { std::move (chain.analyser) };
        EXPECT_EQ (sequencesOf (late.drain()), c.expected);

        // From here on records flow to the new consumer as usual.
        late->pushHistory (numbered (9000));
        // The producer's reset drops 9000 for the new consumer too, so only 9001 arrives.
        late->reset();
        late->pushHistory (numbered (9001));
        EXPECT_EQ (sequencesOf (late.drain()), (std::vector<int> { 9001 }));
    }
}

TEST (SignalAnalyserHistory, EachRecordCarriesTheSpanOfItsShortTermWindow)
{
    // The short-term window grows by one block per close after every reset, up to
    // 30 blocks (3 s); records pushed without a span count as whole windows.
    Chain chain;
    // 33 blocks at 4800 samples, past the 30-block limit.
    const Samples tone = signals::sine (997.0, 48000.0, 33 * 4800, 0.25);
    std::vector<int> expected;
    for (int close = 1; close <= 33; ++close)
        expected.push_back (std::min (close, 30));

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round == 0 ? "after prepare" : "after a requested reset");
        // Calls of 4800 samples close one block each.
        chain.feedMono (tone, 4800);
        std::vector<int> spans;
        HistoryRecord record;
        int span = -1;
        // The third argument receives the number of blocks in the record's short-term window.
        while (chain->popHistory (chain.cursor, record, &span))
            spans.push_back (span);
        EXPECT_EQ (spans, expected);
        // The request is performed at the start of round 1's first call, so the spans start again
        // from 1.
        if (round == 0)
            chain->requestReset (chain.cursor);
    }

    chain->pushHistory (numbered (1));
    HistoryRecord record;
    int span = -1;
    ASSERT_TRUE (chain->popHistory (chain.cursor, record, &span));
    // A record pushed without a span reports windowBlocks, the 30 of a whole window.
    EXPECT_EQ (span, SignalAnalyser::windowBlocks);
}

TEST (SignalAnalyserHistory, ProducerResetEmptiesTheRingForTheConsumer)
{
    struct Case { const char* name; int before, readBefore, resets; };
    const Case cases[] = {
        { "unread records", 10, 0, 1 },
        { "partly read", 10, 4, 1 },
        { "all read", 10, 10, 1 },
        { "several resets unseen", 10, 3, 3 },
        { "nothing written", 0, 0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Chain chain;
        std::vector<int> got;
        for (int i = 0; i < c.before; ++i)
            chain->pushHistory (numbered (i));
        HistoryRecord record;
        for (int i = 0; i < c.readBefore; ++i)
        {
            ASSERT_TRUE (chain->popHistory (chain.cursor, record));
            EXPECT_EQ (record.momentaryLufs, (float) i);
        }
        for (int r = 0; r < c.resets; ++r)
        {
            chain->reset();
            // With three resets, 100 and 200 are dropped by the resets after them, so 300 stays
            // with 1000 and 1001.
            chain->pushHistory (numbered (100 * (r + 1)));  // dropped by the next reset unless last
        }
        chain->pushHistory (numbered (1000));
        chain->pushHistory (numbered (1001));
        EXPECT_EQ (sequencesOf (chain.drain()), (std::vector<int> { 100 * c.resets, 1000, 1001 }));
    }
}

TEST (SignalAnalyserHistory, ResetOfAFullRingNeverOverwritesUnreadSlots)
{
    Chain chain;
    for (int i = 0; i < 2047; ++i)
        chain->pushHistory (numbered (i));
    chain->reset();
    // The consumer has not yet skipped past the 2047 records dropped by the reset, so there is no
    // room and 5000 is lost.
    chain->pushHistory (numbered (5000));  // the consumer has not skipped yet: no room
    HistoryRecord record;
    // The skip leaves nothing to read: the old records are dropped and 5000 never entered.
    EXPECT_FALSE (chain->popHistory (chain.cursor, record));
    for (int i = 0; i < 2047; ++i)
        chain->pushHistory (numbered (6000 + i));
    EXPECT_EQ (sequencesOf (chain.drain()), range (6000, 6000 + 2047));
}

TEST (SignalAnalyserHistory, RequestedResetDiscardsRecordsUntilTheAudioThreadResets)
{
    Chain chain;
    const Samples x = signals::sine (997.0, 48000.0, 4800, 0.5);
    chain.feedMono (x);
    chain.feedMono (x);
    chain->requestReset (chain.cursor);
    EXPECT_TRUE (chain->resetRequest.load());
    // The two records closed before the request are discarded.
    EXPECT_EQ (chain.drain().size(), 0u);  // queued before the request

    // Closed after the request but before the audio thread saw it: still stale.
    chain->pushHistory (numbered (77));
    EXPECT_EQ (chain.drain().size(), 0u);

    // The pending request is performed first, then the 4800 samples close one block.
    chain.feedMono (x);  // this call resets first, then closes one fresh block
    EXPECT_FALSE (chain->resetRequest.load());
    const auto records = chain.drain();
    ASSERT_EQ (records.size(), 1u);
    EXPECT_EQ (records[0].momentaryLufs, -120.0f);
    // RMS of a 0.5 sine, -9.03 dB, with the plain -120 for momentary above it since only one block
    // exists.
    EXPECT_NEAR (records[0].rmsLDb, -9.03, 0.01);

    // Later records flow normally, and a second request works the same way.
    chain.feedMono (x);
    EXPECT_EQ (chain.drain().size(), 1u);
    chain->requestReset (chain.cursor);
    // A second request before the audio thread acts is the same as one: both following calls give
    // records.
    chain->requestReset (chain.cursor);
    chain.feedMono (x);
    chain.feedMono (x);
    EXPECT_EQ (chain.drain().size(), 2u);
}

TEST (SignalAnalyserHistory, PrepareResetAlsoEndsTheDiscarding)
{
    // The host re-prepares while a request is pending: that reset counts, and the
    // pending flag makes the next call reset once more before any record.
    Chain chain;
    chain->pushHistory (numbered (1));
    chain->requestReset (chain.cursor);
    // A reset done by the producer, as a prepare does, ends the discarding although the request is
    // still pending.
    chain->reset();
    chain->pushHistory (numbered (2));
    EXPECT_EQ (sequencesOf (chain.drain()), (std::vector<int> { 2 }));
    // The flag is still set, so the next process call resets once more before closing any block.
    EXPECT_TRUE (chain->resetRequest.load());
}
