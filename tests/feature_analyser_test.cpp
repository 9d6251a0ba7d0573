#include "engine/FeatureAnalyser.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// An analyser reading a measurement chain whose rings the test fills directly
// (or through the chain's own process). Frames are 0.1 s apart unless a test
// says otherwise: at that step every fast smoother settles in one frame.
struct Rig
{
    std::unique_ptr<SignalAnalyser> chain = std::make_unique<SignalAnalyser>();
    std::unique_ptr<FeatureAnalyser> analyser = std::make_unique<FeatureAnalyser>();
    HostInfo host;
    double now = 1.0;

    explicit Rig (double rate = 48000.0)
    {
        chain->sampleRate.store (rate);
        analyser->prepare (rate);
    }

    void write (const std::vector<float>& left, const std::vector<float>& right)
    {
        const uint64_t pos = chain->ringWritePos.load();
        for (size_t i = 0; i < left.size(); ++i)
        {
            chain->ringL[(size_t) ((pos + i) & SignalAnalyser::ringMask)] = left[i];
            chain->ringR[(size_t) ((pos + i) & SignalAnalyser::ringMask)] = right[i];
        }
        chain->ringWritePos.store (pos + left.size());
    }

    void write (const std::vector<float>& mono) { write (mono, mono); }

    void frame (double step = 0.1, float sensitivity = 1.0f)
    {
        now += step;
        analyser->analyse (*chain, now, host, sensitivity);
    }

    // Feeds the same signal for a number of frames so the envelopes settle.
    void settle (const std::vector<float>& left, const std::vector<float>& right, int frames = 40)
    {
        for (int i = 0; i < frames; ++i)
        {
            write (left, right);
            frame();
        }
    }
};

constexpr int windowLength = FeatureAnalyser::fftSizeLong;

double binFrequency (double bin, double rate) { return bin * rate / FeatureAnalyser::fftSizeLong; }

int nearestBand (const FeatureAnalyser& fa, double hz)
{
    int best = 0;
    for (int k = 1; k < FeatureAnalyser::numBands; ++k)
        if (std::abs (std::log (fa.bandFreq[k] / hz)) < std::abs (std::log (fa.bandFreq[best] / hz)))
            best = k;
    return best;
}

// The documented band mapping: +3 dB per octave above 100 Hz, -63 dB reads 0 and
// -3 dB reads 1 at 100 Hz, smoothstep in between; sensitivity adds 10 dB a step.
float expectedBandValue (double bandHz, double db, double sensitivity = 1.0)
{
    const double t = std::clamp ((3.0 * std::log2 (bandHz / 100.0) + db + 63.0 + (sensitivity - 1.0) * 10.0) / 60.0,
                                 0.0, 1.0);
    return (float) (t * t * (3.0 - 2.0 * t));
}
} // namespace

TEST (FeatureAnalyserSpectrum, FullScaleSineOnBinReadsUnity)
{
    struct Case { double rate; int bin; double phase; };
    const Case cases[] = { { 48000.0, 17, 0.0 }, { 48000.0, 1000, 1.0 }, { 44100.0, 3000, 2.5 }, { 96000.0, 64, 0.3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, bin " << c.bin);
        Rig rig (c.rate);
        rig.write (signals::sine (binFrequency (c.bin, c.rate), c.rate, windowLength, 1.0, c.phase));
        rig.frame();
        const auto& mags = rig.analyser->magnitudes;
        ASSERT_EQ (mags.size(), (size_t) FeatureAnalyser::numMagnitudes);
        EXPECT_NEAR (mags[(size_t) c.bin], 1.0f, 0.002f);
        // Hann main lobe: the neighbours read half, the rest is far down.
        EXPECT_NEAR (mags[(size_t) c.bin - 1], 0.5f, 0.002f);
        EXPECT_NEAR (mags[(size_t) c.bin + 1], 0.5f, 0.002f);
        EXPECT_LT (mags[(size_t) c.bin + 4], 1e-3f);
        EXPECT_LT (mags[(size_t) c.bin - 4], 1e-3f);
    }
}

TEST (FeatureAnalyserSpectrum, RecoversOnceAHugeSampleHasPassed)
{
    // A tone with one enormous sample in the rings: once the sample has left every
    // window, all values are finite and the smoothed spectrum reads the tone again.
    const auto tone = signals::sine (binFrequency (500, 48000.0), 48000.0, windowLength, 0.5);
    Rig clean;
    clean.settle (tone, tone, 30);

    for (float huge : { 1e17f, 1e19f, 1e20f, 3e38f })
    {
        SCOPED_TRACE (huge);
        Rig rig;
        rig.settle (tone, tone, 5);
        auto spiked = tone;
        spiked[windowLength / 2] = huge;  // where the window weighs it fully
        rig.write (spiked, tone);
        rig.frame();
        rig.settle (tone, tone, 25);

        const FeatureAnalyser& fa = *rig.analyser;
        for (int i = 0; i < FeatureAnalyser::numDisplayPoints; ++i)
        {
            ASSERT_TRUE (std::isfinite (fa.spectrumSmooth[i]) && std::isfinite (fa.spectrumPeak[i])) << i;
            EXPECT_NEAR (fa.spectrumSmooth[i], clean.analyser->spectrumSmooth[i], 0.01f) << i;
        }
        for (int k = 0; k < FeatureAnalyser::numBands; ++k)
            ASSERT_TRUE (std::isfinite (fa.bandFast[k]) && std::isfinite (fa.bandSlow[k])) << k;
        EXPECT_TRUE (std::isfinite (fa.monoCompat) && std::isfinite (fa.level) && std::isfinite (fa.centroid));
        for (float w : fa.bandWidth)
            EXPECT_TRUE (std::isfinite (w));
    }

    // Smoothing that has somehow left the finite numbers comes back in one frame.
    clean.analyser->spectrumSmooth[10] = std::numeric_limits<float>::quiet_NaN();
    clean.analyser->spectrumPeak[20] = std::numeric_limits<float>::infinity();
    clean.settle (tone, tone, 1);
    EXPECT_TRUE (std::isfinite (clean.analyser->spectrumSmooth[10]));
    EXPECT_TRUE (std::isfinite (clean.analyser->spectrumPeak[20]));
}

TEST (FeatureAnalyserSpectrum, DisplaySpectrumFollowsTone)
{
    Rig rig;
    const int bin = 683;  // about 4 kHz
    const auto tone = signals::sine (binFrequency (bin, 48000.0), 48000.0, windowLength, 0.5);
    rig.write (tone);
    rig.frame();
    const auto& fa = *rig.analyser;
    int loudest = 0;
    for (int i = 1; i < FeatureAnalyser::numDisplayPoints; ++i)
        if (fa.spectrumRaw[i] > fa.spectrumRaw[loudest])
            loudest = i;
    // The point whose span covers the tone reads its level (-6 dB).
    EXPECT_NEAR (fa.displayFreq[loudest], 4000.0f, 120.0f);
    EXPECT_NEAR (fa.spectrumRaw[loudest], -6.02f, 0.1f);
    EXPECT_EQ (fa.spectrumPeak[loudest], fa.spectrumRaw[loudest]);
    EXPECT_GT (fa.spectrumSmooth[loudest], -100.0f);
    EXPECT_LT (fa.spectrumSmooth[loudest], fa.spectrumRaw[loudest]);
    EXPECT_EQ (fa.spectrumRaw[0], -100.0f);  // 20 Hz holds nothing but the floor
}

TEST (FeatureAnalyserLevel, TargetFromRmsAndSensitivity)
{
    // 937.5 Hz repeats exactly every 1024 samples at 48 kHz, so the RMS is exact.
    struct Case { double rmsDb; float sensitivity; float expected; };
    const Case cases[] = {
        { -48.0, 1.0f, 0.0f }, { 0.0, 1.0f, 1.0f }, { -24.0, 1.0f, 0.5f }, { -60.0, 1.0f, 0.0f },
        { -32.0, 2.0f, 0.5f }, { -56.0, 2.0f, 0.0f }, { -8.0, 2.0f, 1.0f }, { -16.0, 0.0f, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rmsDb << " dB, sensitivity " << c.sensitivity);
        Rig rig;
        const double amplitude = std::sqrt (2.0) * signals::dbToGain (c.rmsDb);
        const auto tone = signals::sine (937.5, 48000.0, 2048, amplitude);
        // Rising at rate 30: the second frame (0.1 s later) lands on the target.
        for (int i = 0; i < 2; ++i)
        {
            rig.write (tone);
            rig.frame (0.1, c.sensitivity);
        }
        EXPECT_NEAR (rig.analyser->level, c.expected, 0.002f);
        EXPECT_NEAR (rig.analyser->peak, (float) amplitude, (float) amplitude * 0.001f + 1e-6f);
    }
}

TEST (FeatureAnalyserLevel, RisesFastFallsSlowly)
{
    Rig rig;
    const auto loud = signals::sine (937.5, 48000.0, 2048, std::sqrt (2.0));
    rig.settle (loud, loud, 3);
    ASSERT_NEAR (rig.analyser->level, 1.0f, 1e-4f);
    rig.write (std::vector<float> (2048, 0.0f));
    rig.frame (0.1);
    EXPECT_NEAR (rig.analyser->level, 0.4f, 1e-4f);  // rate 6 over 0.1 s
    EXPECT_EQ (rig.analyser->peak, 0.0f);
}

TEST (FeatureAnalyserBands, LevelMapsToBandValue)
{
    // A tone centred on its band's centre frequency; the rate is chosen so that
    // the centre falls on an 8192-point bin and the band reads the tone's level.
    struct Case { double bandHz; double db; float sensitivity; float expected; };
    const Case cases[] = {
        { 100.0, -3.0, 1.0f, 1.0f }, { 100.0, -33.0, 1.0f, 0.5f }, { 100.0, -63.0, 1.0f, 0.0f },
        { 400.0, -9.0, 1.0f, 1.0f }, { 400.0, -39.0, 1.0f, 0.5f }, { 400.0, -69.0, 1.0f, 0.0f },
        { 100.0, -43.0, 2.0f, 0.5f }, { 100.0, -13.0, 2.0f, 1.0f }, { 400.0, -33.0, 1.0f, 0.648f },
    };
    FeatureAnalyser reference;
    reference.prepare (48000.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bandHz << " Hz band at " << c.db << " dB");
        const int k = nearestBand (reference, c.bandHz);
        const double centre = reference.bandFreq[k];
        const double centreBin = std::round (centre * FeatureAnalyser::fftSizeLong / 48000.0);
        const double rate = centre * FeatureAnalyser::fftSizeLong / centreBin;
        Rig rig (rate);
        rig.write (signals::sine (centre, rate, windowLength, signals::dbToGain (c.db)));
        rig.frame (0.1, c.sensitivity);
        EXPECT_NEAR (rig.analyser->bandRaw[k], c.expected, 0.01f);
    }
}

TEST (FeatureAnalyserBands, NarrowBandsInterpolateWideBandsTakeLargestBin)
{
    const double rate = 44100.0;
    FeatureAnalyser reference;
    reference.prepare (rate);

    // Low bands are narrower than three bins: each reads the spectrum at its own
    // centre, so neighbouring bands around a tone differ instead of sharing a bin.
    {
        const int bin = 10;  // 53.8 Hz
        Rig rig (rate);
        rig.write (signals::sine (binFrequency (bin, rate), rate, windowLength, signals::dbToGain (-20.0)));
        rig.frame();
        int checked = 0;
        for (int k = 0; k < 40; ++k)
        {
            const double centreBin = reference.bandFreq[k] * FeatureAnalyser::fftSizeLong / rate;
            const double distance = std::abs (centreBin - bin);
            if (distance >= 1.0)
                continue;
            // Linear between the tone's bin (full level) and its Hann neighbour (half).
            const double db = -20.0 + 20.0 * std::log10 (1.0 - distance / 2.0);
            EXPECT_NEAR (rig.analyser->bandRaw[k], expectedBandValue (reference.bandFreq[k], db), 0.01f)
                << "band " << k;
            ++checked;
        }
        EXPECT_GE (checked, 2);
    }

    // An upper band takes its largest bin: it reads the tone's level wherever the
    // tone lies in its range, including the bins that straddle its edges.
    {
        const int k = nearestBand (reference, 6000.0);
        const double loEdge = 20.0 * std::pow (1000.0, k / 96.0) * FeatureAnalyser::fftSizeLong / rate;
        const double hiEdge = 20.0 * std::pow (1000.0, (k + 1) / 96.0) * FeatureAnalyser::fftSizeLong / rate;
        ASSERT_GT (loEdge - std::floor (loEdge), 0.01);
        ASSERT_LT (hiEdge - std::floor (hiEdge), 0.99);
        const int loBin = (int) std::floor (loEdge), hiBin = (int) std::ceil (hiEdge);
        for (int bin : { loBin, (loBin + hiBin) / 2, hiBin })
        {
            Rig rig (rate);
            rig.write (signals::sine (binFrequency (bin, rate), rate, windowLength, signals::dbToGain (-30.0)));
            rig.frame();
            EXPECT_NEAR (rig.analyser->bandRaw[k], expectedBandValue (reference.bandFreq[k], -30.0), 0.005f)
                << "bin " << bin;
        }
    }
}

TEST (FeatureAnalyserBands, EnvelopesRiseAndFallAtTheirRates)
{
    Rig rig;
    const int k = nearestBand (*rig.analyser, 1000.0);
    const auto tone = signals::sine (rig.analyser->bandFreq[k], 48000.0, windowLength, 1.0);
    rig.settle (tone, tone);
    const auto& fa = *rig.analyser;
    ASSERT_NEAR (fa.bandRaw[k], 1.0f, 1e-6f);
    ASSERT_NEAR (fa.bandSlow[k], 1.0f, 1e-4f);
    ASSERT_EQ (fa.bandFast[k], 1.0f);
    ASSERT_EQ (fa.bandPeak[k], 1.0f);

    rig.write (std::vector<float> (windowLength, 0.0f));
    rig.frame (0.1);
    EXPECT_EQ (fa.bandRaw[k], 0.0f);
    EXPECT_NEAR (fa.bandFast[k], 0.74f, 1e-5f);  // 2.6 per second
    EXPECT_NEAR (fa.bandPeak[k], 0.93f, 1e-5f);  // 0.7 per second
    EXPECT_NEAR (fa.bandSlow[k], 0.7f, 1e-4f);   // rate 3
    EXPECT_EQ (fa.flux, 0.0f);                   // only rising bands count
}

TEST (FeatureAnalyserBands, LowMidHighAndCentroidFollowTheTone)
{
    struct Case { double hz; int loudest; float centroidMin, centroidMax; };  // loudest: 0 low, 1 mid, 2 high
    const Case cases[] = { { 60.0, 0, 0.0f, 0.3f }, { 700.0, 1, 0.35f, 0.6f }, { 8000.0, 2, 0.7f, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz");
        Rig rig;
        const auto tone = signals::sine (c.hz, 48000.0, windowLength, 0.5);
        rig.settle (tone, tone);
        const auto& fa = *rig.analyser;
        const float parts[3] = { fa.low, fa.mid, fa.high };
        EXPECT_EQ (std::max_element (parts, parts + 3) - parts, c.loudest);
        EXPECT_NEAR (fa.energy, 0.5f * fa.low + 0.3f * fa.mid + 0.2f * fa.high, 1e-6f);
        EXPECT_GE (fa.centroid, c.centroidMin);
        EXPECT_LE (fa.centroid, c.centroidMax);
    }
}

TEST (FeatureAnalyserBands, SaturatedSpectrumFillsEveryBand)
{
    // Loud noise at a high sensitivity drives every band to 1.
    Rig rig;
    const auto loud = signals::noise (windowLength, 1.0, 5u);
    for (int i = 0; i < 40; ++i)
    {
        rig.write (loud);
        rig.frame (0.1, 10.0f);
    }
    const auto& fa = *rig.analyser;
    for (int k = 0; k < FeatureAnalyser::numBands; ++k)
        ASSERT_EQ (fa.bandRaw[k], 1.0f) << "band " << k;
    EXPECT_NEAR (fa.low, 1.0f, 1e-5f);
    EXPECT_NEAR (fa.mid, 1.0f, 1e-5f);
    EXPECT_NEAR (fa.high, 1.0f, 1e-5f);
    EXPECT_NEAR (fa.energy, 1.0f, 1e-5f);
    EXPECT_NEAR (fa.centroid, 0.5f, 1e-4f);
}

TEST (FeatureAnalyserBands, BandsWhollyAboveNyquistReadNothing)
{
    // Full-scale white noise reaches every upper band that holds any of the spectrum; a
    // band whose lower edge lies at or above half the rate has no bin and reads as
    // silence (0), whatever the top bins hold.
    for (double rate : { 22050.0, 32000.0, 44100.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        Rig rig (rate);
        rig.write (signals::noise (windowLength, 1.0, 5u));
        rig.frame();
        int above = 0;
        for (int k = 0; k < FeatureAnalyser::numBands; ++k)
        {
            const double lowerEdge = 20.0 * std::pow (1000.0, k / 96.0);
            const float value = rig.analyser->bandRaw[k];
            if (lowerEdge >= rate / 2.0)
            {
                ++above;
                EXPECT_EQ (value, 0.0f) << "band " << k;
            }
            else if (lowerEdge > 2000.0)  // where the noise reads well above the floor
            {
                EXPECT_GT (value, 0.3f) << "band " << k;
            }
        }
        EXPECT_EQ (above > 0, rate < 44100.0);
    }
}

TEST (FeatureAnalyserPulses, DrumHitsFireKickAndOnset)
{
    // Four bass drum hits with a click, 0.5 s apart, played through the chain in
    // 800-sample blocks with one frame per block (60 frames per second).
    const double rate = 48000.0;
    const int blocks = 150;
    std::vector<float> audio ((size_t) blocks * 800, 0.0f);
    const double hits[] = { 0.3, 0.8, 1.3, 1.8 };
    for (double hit : hits)
    {
        const int start = (int) (hit * rate);
        const auto click = signals::noise (240, 0.6, (uint32_t) start);
        double phase = 0.0;
        for (int i = 0; i < (int) (0.25 * rate); ++i)
        {
            const double t = i / rate;
            phase += 2.0 * signals::pi * (50.0 + 70.0 * std::exp (-t / 0.03)) / rate;
            float s = (float) (0.9 * std::exp (-t / 0.06) * std::sin (phase));
            if (i < 240)
                s += click[(size_t) i];
            audio[(size_t) (start + i)] += s;
        }
    }

    Rig rig;
    std::vector<double> kicks, onsets;
    for (int b = 0; b < blocks; ++b)
    {
        const float* block = audio.data() + (size_t) b * 800;
        rig.chain->process (block, block, 800);
        rig.frame (1.0 / 60.0);
        if (rig.analyser->kick == 1.0f)
            kicks.push_back ((b + 1) * 800 / rate);
        if (rig.analyser->onset == 1.0f)
            onsets.push_back ((b + 1) * 800 / rate);
    }

    ASSERT_EQ (kicks.size(), std::size (hits));
    ASSERT_EQ (onsets.size(), std::size (hits));
    for (size_t i = 0; i < std::size (hits); ++i)
    {
        EXPECT_GT (kicks[i], hits[i]);
        EXPECT_LT (kicks[i], hits[i] + 0.1);
        EXPECT_GT (onsets[i], hits[i]);
        EXPECT_LT (onsets[i], hits[i] + 0.1);
    }
    // Between hits the pulses decay.
    EXPECT_LT (rig.analyser->kick, 0.01f);
    EXPECT_LT (rig.analyser->onset, 0.01f);
}

TEST (FeatureAnalyserPulses, HoldOffMergesCloseHits)
{
    // Each hit replaces the whole window, a silent frame follows half-way, and a
    // second hit comes after the gap. Tones (hz > 0) are watched for kicks, noise
    // bursts (hz 0) for onsets.
    struct Case { double hz; double gap; int expectedPulses; };
    const Case cases[] = {
        { 60.0, 0.10, 1 }, { 60.0, 0.12, 1 }, { 60.0, 0.16, 2 },
        { 200.0, 0.16, 0 },  // above the bass range: no kick at all
        { 0.0, 0.04, 1 }, { 0.0, 0.06, 1 }, { 0.0, 0.09, 2 },
    };
    const std::vector<float> silence ((size_t) windowLength, 0.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz, gap " << c.gap);
        const bool kick = c.hz > 0.0;
        const auto hit = kick ? signals::sine (c.hz, 48000.0, windowLength, 0.8)
                              : signals::noise (windowLength, 0.8, 7u);
        Rig rig;
        rig.settle (silence, silence, 5);
        int pulses = 0;
        auto count = [&] { pulses += (kick ? rig.analyser->kick : rig.analyser->onset) == 1.0f; };
        rig.write (hit);
        rig.frame (0.02);
        count();
        rig.write (silence);
        rig.frame (c.gap / 2);
        count();
        rig.write (hit);
        rig.frame (c.gap / 2);
        count();
        EXPECT_EQ (pulses, c.expectedPulses);
    }
}

TEST (FeatureAnalyserStereo, WidthAndMonoCompatibility)
{
    struct Case { const char* name; float rightGain; float width; float compat; };
    const Case cases[] = {
        { "left = right", 1.0f, 0.0f, 0.0f },
        { "right = -left", -1.0f, 1.0f, -30.0f },
        { "left only", 0.0f, 1.0f, -3.0103f },
    };
    const auto left = signals::noise (4096, 0.5, 11u);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> right (left.size());
        for (size_t i = 0; i < left.size(); ++i)
            right[i] = left[i] * c.rightGain;
        Rig rig;
        rig.settle (left, right);
        for (int b = 0; b < FeatureAnalyser::numWidthBands; ++b)
            EXPECT_NEAR (rig.analyser->bandWidth[b], c.width, 1e-3f) << "width band " << b;
        EXPECT_NEAR (rig.analyser->monoCompat, c.compat, 1e-3f);
    }
}

TEST (FeatureAnalyserStereo, SideToneWidensItsOwnBand)
{
    // A mono noise bed with a side-only tone on a 2048-point bin: only the band
    // holding the tone widens.
    struct Case { int bin; int band; };
    const Case cases[] = { { 1, 0 }, { 4, 1 }, { 9, 2 }, { 20, 3 }, { 40, 4 }, { 80, 5 }, { 150, 6 }, { 500, 7 } };
    const auto bed = signals::noise (4096, 0.2, 3u);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "bin " << c.bin);
        const auto side = signals::sine (c.bin * 48000.0 / FeatureAnalyser::fftSizeShort, 48000.0, 4096, 0.3);
        std::vector<float> left (bed.size()), right (bed.size());
        for (size_t i = 0; i < bed.size(); ++i)
        {
            left[i] = bed[i] + side[i];
            right[i] = bed[i] - side[i];
        }
        Rig rig;
        rig.settle (left, right);
        for (int b = 0; b < FeatureAnalyser::numWidthBands; ++b)
        {
            if (b == c.band)
                EXPECT_GT (rig.analyser->bandWidth[b], 0.9f) << "width band " << b;
            else
                EXPECT_LT (rig.analyser->bandWidth[b], 0.1f) << "width band " << b;
        }
    }
}

TEST (FeatureAnalyserBeatClock, FreeRunsAt120Bpm)
{
    // Frames of 1/60 s with no host tempo: a beat tick every 0.5 s, a bar every 2 s.
    Rig rig;
    rig.host.bpm = 90.0;  // ignored without a valid tempo
    const double start = rig.now;
    std::vector<double> beats, bars;
    for (int i = 0; i < 60 * 9 + 10; ++i)
    {
        rig.frame (1.0 / 60.0);
        if (rig.analyser->beatTick)
            beats.push_back (rig.now - start);
        if (rig.analyser->barTick)
            bars.push_back (rig.now - start);
    }
    EXPECT_EQ (rig.analyser->bpm, 120.0f);
    ASSERT_EQ (beats.size(), 18u);
    ASSERT_EQ (bars.size(), 4u);
    for (size_t i = 0; i < beats.size(); ++i)
        EXPECT_NEAR (beats[i], 0.5 * (double) (i + 1), 1.0 / 60.0 + 1e-9);
    for (size_t i = 0; i < bars.size(); ++i)
        EXPECT_NEAR (bars[i], 2.0 * (double) (i + 1), 1.0 / 60.0 + 1e-9);
}

TEST (FeatureAnalyserBeatClock, FollowsHostPosition)
{
    struct Case { double from, to; bool beatTick, barTick; };
    const Case cases[] = {
        { 1.9, 2.1, true, false },   // into the next beat
        { 3.9, 4.1, true, true },    // into the next bar
        { 2.2, 2.8, false, false },  // within a beat
        { 2.3, 2.3, false, false },  // a host standing still
        { 2.7, 1.2, true, true },    // jump back inside the bar
        { 6.7, 5.2, true, true },
        { 5.2, 3.1, true, false },   // back into the previous bar, later in it
        { 4.2, 3.7, false, false },
        { 0.5, -2.0, true, true },   // negative positions read as 0
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.from << " -> " << c.to);
        Rig rig;
        rig.host = { 140.0, c.from, true, true };
        rig.frame (1.0 / 60.0);
        rig.host.ppq = c.to;
        rig.frame (1.0 / 60.0);
        const double p = std::max (0.0, c.to);
        EXPECT_NEAR (rig.analyser->beatPhase, p - std::floor (p), 1e-6);
        EXPECT_NEAR (rig.analyser->barPhase, p / 4.0 - std::floor (p / 4.0), 1e-6);
        EXPECT_EQ (rig.analyser->beatTick, c.beatTick);
        EXPECT_EQ (rig.analyser->barTick, c.barTick);
        EXPECT_EQ (rig.analyser->bpm, 140.0f);
    }
}

TEST (FeatureAnalyserBeatClock, RunsOnFromHostPositionAtHostTempo)
{
    Rig rig;
    rig.host = { 90.0, 7.5, true, true };
    rig.frame (0.05);
    rig.host.playing = false;  // stopped: runs at 90 bpm from 7.5
    rig.frame (0.1);
    EXPECT_NEAR (rig.analyser->beatPhase, 0.65f, 1e-5f);
    EXPECT_NEAR (rig.analyser->barPhase, 7.65f / 4.0f - 1.0f, 1e-5f);
    rig.host.bpmValid = false;  // tempo gone: 120 bpm from there
    rig.frame (0.1);
    EXPECT_EQ (rig.analyser->bpm, 120.0f);
    EXPECT_NEAR (rig.analyser->beatPhase, 0.85f, 1e-5f);
}

TEST (FeatureAnalyserBeatClock, AbsurdHostValuesNeverStopTheTicks)
{
    // Finite values no host could mean, reported while playing: the clock runs on
    // at 120 bpm from where it stood, and a bar tick still comes every 2 s.
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case { double bpm, ppq; };
    const Case cases[] = { { 1e308, 8.0 }, { 120.0, 1e300 },  { 120.0, -1e300 }, { 0.0, 8.0 },
                           { -120.0, 8.0 }, { 1e5, 8.0 },     { 120.0, inf },    { std::nan (""), 8.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " bpm at " << c.ppq);
        Rig rig;
        rig.host = { c.bpm, c.ppq, true, true };
        int bars = 0;
        for (int i = 0; i < 60 * 5; ++i)
        {
            rig.frame (1.0 / 60.0);
            bars += rig.analyser->barTick ? 1 : 0;
        }
        EXPECT_TRUE (std::isfinite (rig.analyser->beatPhase));
        EXPECT_TRUE (std::isfinite (rig.analyser->barPhase));
        EXPECT_GE (bars, 2);

        // A sane host afterwards drives the clock again.
        rig.host = { 100.0, 6.5, true, true };
        rig.frame (1.0 / 60.0);
        EXPECT_NEAR (rig.analyser->beatPhase, 0.5f, 1e-6f);
        EXPECT_EQ (rig.analyser->bpm, 100.0f);
    }
}

TEST (FeatureAnalyserTiming, FrameStepIsClamped)
{
    // The free-running clock advances by 2 beats per second of the clamped step.
    struct Case { double gap; double advance; };
    const Case cases[] = {
        { 0.05, 0.1 }, { 0.5, 0.2 }, { 0.1, 0.2 }, { 0.0001, 0.002 }, { 0.0, 0.002 }, { -3.0, 0.002 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "gap " << c.gap);
        Rig rig;
        rig.frame (0.1);
        const float before = rig.analyser->beatPhase;
        rig.frame (c.gap);
        EXPECT_NEAR (rig.analyser->beatPhase - before, c.advance, 1e-5);
    }

    // The very first frame (no previous time) counts as 1/60 s.
    Rig rig;
    rig.frame (5.0);
    EXPECT_NEAR (rig.analyser->beatPhase, 2.0 / 60.0, 1e-6);
}

TEST (FeatureAnalyserSamples, NewSamplesSincePreviousFrame)
{
    Rig rig;
    rig.write (std::vector<float> (1000, 0.3f));
    rig.frame();
    EXPECT_EQ (rig.analyser->newCount, 0);  // first frame after prepare
    EXPECT_EQ (rig.analyser->newRms, 0.0f);

    std::vector<float> left (800), right (800);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = i % 2 ? 0.5f : -0.25f;
        right[i] = i % 2 ? 0.3f : -0.25f;
    }
    rig.write (left, right);
    rig.frame();
    EXPECT_EQ (rig.analyser->newCount, 800);
    EXPECT_FLOAT_EQ (rig.analyser->newMin, -0.25f);
    EXPECT_FLOAT_EQ (rig.analyser->newMax, 0.4f);
    EXPECT_NEAR (rig.analyser->newRms, std::sqrt ((0.16 + 0.0625) / 2.0), 1e-6);
    EXPECT_EQ (rig.analyser->waveL[FeatureAnalyser::waveSize - 1], 0.5f);
    EXPECT_EQ (rig.analyser->waveMono[FeatureAnalyser::waveSize - 2], -0.25f);
    EXPECT_EQ (rig.analyser->longR[FeatureAnalyser::longSize - 1], 0.3f);
    EXPECT_EQ (rig.analyser->longR[FeatureAnalyser::longSize - 801], 0.3f);  // older, from the first write

    // Positive samples only: the minimum stays at 0.
    rig.write (std::vector<float> (10, 0.2f));
    rig.frame();
    EXPECT_EQ (rig.analyser->newCount, 10);
    EXPECT_EQ (rig.analyser->newMin, 0.0f);
    EXPECT_FLOAT_EQ (rig.analyser->newMax, 0.2f);

    rig.frame();
    EXPECT_EQ (rig.analyser->newCount, 0);
    EXPECT_EQ (rig.analyser->newMax, 0.0f);

    // A long gap reports at most one ring of samples.
    rig.write (std::vector<float> (70000, -0.1f));
    rig.frame();
    EXPECT_EQ (rig.analyser->newCount, 65536);
    EXPECT_FLOAT_EQ (rig.analyser->newMin, -0.1f);
    EXPECT_NEAR (rig.analyser->newRms, 0.1f, 1e-6f);

    // A new prepare starts counting afresh.
    rig.analyser->prepare (48000.0);
    rig.write (std::vector<float> (100, 0.1f));
    rig.frame();
    EXPECT_EQ (rig.analyser->newCount, 0);
}

TEST (FeatureAnalyserSamples, RateChangeRebuildsTables)
{
    Rig rig (48000.0);
    rig.write (std::vector<float> (100, 0.1f));
    rig.frame();
    rig.chain->sampleRate.store (44100.0);
    const int bin = 500;
    rig.write (signals::sine (binFrequency (bin, 44100.0), 44100.0, windowLength));
    rig.frame();
    EXPECT_EQ (rig.analyser->sampleRate, 44100.0);
    EXPECT_EQ (rig.analyser->newCount, 0);
    EXPECT_NEAR (rig.analyser->magnitudes[(size_t) bin], 1.0f, 0.002f);

    // Rates no audio hardware runs at leave the tables as they are; a rate of a
    // fraction of a hertz would put the band centres billions of bins away.
    const double unusable[] = { 0.0, 0.05, 1e-300, 7999.0, -48000.0, std::nan (""),
                                std::numeric_limits<double>::infinity() };
    for (double rate : unusable)
    {
        rig.chain->sampleRate.store (rate);
        rig.write (signals::sine (binFrequency (bin, 44100.0), 44100.0, windowLength));
        rig.frame();
        EXPECT_EQ (rig.analyser->sampleRate, 44100.0) << rate;
        EXPECT_NEAR (rig.analyser->magnitudes[(size_t) bin], 1.0f, 0.002f) << rate;
    }

    // Preparing for such a rate directly falls back to 48 kHz.
    FeatureAnalyser direct;
    direct.prepare (0.05);
    EXPECT_EQ (direct.sampleRate, 48000.0);
}

TEST (FeatureAnalyserSamples, SilenceGivesFloors)
{
    Rig rig;
    rig.settle (std::vector<float> (windowLength, 0.0f), std::vector<float> (windowLength, 0.0f), 5);
    const auto& fa = *rig.analyser;
    for (int k = 0; k < FeatureAnalyser::numBands; ++k)
    {
        EXPECT_EQ (fa.bandRaw[k], 0.0f);
        EXPECT_EQ (fa.bandFast[k], 0.0f);
    }
    for (int i = 0; i < FeatureAnalyser::numDisplayPoints; ++i)
    {
        EXPECT_EQ (fa.spectrumRaw[i], -100.0f);
        EXPECT_EQ (fa.spectrumSmooth[i], -100.0f);
    }
    for (float w : fa.bandWidth)
        EXPECT_EQ (w, 0.0f);
    EXPECT_EQ (fa.level, 0.0f);
    EXPECT_EQ (fa.peak, 0.0f);
    EXPECT_EQ (fa.centroid, 0.5f);
    EXPECT_EQ (fa.monoCompat, 0.0f);
    EXPECT_EQ (fa.flux, 0.0f);
    EXPECT_EQ (fa.kick, 0.0f);
    EXPECT_EQ (fa.onset, 0.0f);
}
