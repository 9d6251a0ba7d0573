#include "meters/MeterState.h"

#include "support/Signals.h"
#include "tools/common/MeasurementChain.h"
#include "tools/common/ReferenceLoudness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <utility>
#include <vector>

using kavo::LoudnessStats;
using kavo::MeterFrameInputs;
using kavo::MeterState;
using kavo::dev::ReferenceLoudness;

namespace
{

HistoryRecord recordOf (float momentary, float shortTerm, float truePeak = -120.0f)
{
    HistoryRecord r;
    r.momentaryLufs = momentary;
    r.shortTermLufs = shortTerm;
    r.truePeakDb = truePeak;
    return r;
}

// Programme-like loudness: a random walk with silences, values on and around the
// gates and records that carry no loudness.
struct RecordGenerator
{
    std::mt19937 random { 1234u };
    float level = -72.0f;  // starts quiet, so the relative gates begin below -70

    HistoryRecord next()
    {
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        level = std::clamp (level + (unit (random) - 0.5f) * 4.0f, -80.0f, -3.0f);
        const float pick = unit (random);
        float m = level + (unit (random) - 0.5f) * 6.0f;
        if (pick < 0.04f)
            m = -120.691f;
        else if (pick < 0.06f)
            m = -70.0f;
        else if (pick < 0.07f)
            m = -200.0f;
        else if (pick < 0.09f)
            m = -120.0f;
        float s = level;
        if (pick > 0.97f)
            s = -70.0f;
        else if (pick > 0.95f)
            s = -120.691f;
        return recordOf (m, s, level + 12.0f * unit (random));
    }
};

// The statistics keep their values in histograms: integrated loudness and range
// agree with the plain computation over every value to within this.
constexpr float statisticsTolerance = 0.001f;

void expectSameResults (const LoudnessStats& fast, const ReferenceLoudness& ref)
{
    EXPECT_NEAR (fast.integrated, ref.integrated, statisticsTolerance);
    EXPECT_NEAR (fast.range, ref.range, statisticsTolerance);
    EXPECT_NEAR (fast.plr, ref.plr, statisticsTolerance);
    EXPECT_EQ (fast.maxMomentary, ref.maxMomentary);
    EXPECT_EQ (fast.maxShortTerm, ref.maxShortTerm);
    EXPECT_EQ (fast.maxTruePeak, ref.maxTruePeak);
    EXPECT_NEAR (fast.gatedSum(), ref.gatedSum, ref.gatedSum * 1e-12);
    EXPECT_EQ (fast.gatedCount(), ref.gatedCount);
    EXPECT_EQ (fast.momentaryCount, (int64_t) ref.momentary.size());
    EXPECT_EQ (fast.shortTermCount, (int64_t) ref.shortTerm.size());
}

// Sets every peak the ballistics read to one linear level.
void setPeaks (SignalAnalyser& chain, float linear)
{
    for (auto* v : { &chain.blockPeakL, &chain.blockPeakR, &chain.callPeakL, &chain.callPeakR,
                     &chain.blockTruePeakL, &chain.blockTruePeakR, &chain.callTruePeakL,
                     &chain.callTruePeakR })
        v->store (linear);
}

void processSine (SignalAnalyser& chain, double dbfs, double seconds, double rate = 48000.0)
{
    const auto s = signals::sine (1000.0, rate, (int) std::lround (seconds * rate), signals::dbToGain (dbfs));
    chain.process (s.data(), s.data(), (int) s.size());
}

struct MeterStateTest : ::testing::Test
{
    std::unique_ptr<SignalAnalyser> chain = kavo::dev::makeMeasurementChain (48000.0);
    HistoryCursor cursor;
    MeterState meters;
    MeterFrameInputs inputs;

    MeterStateTest() { meters.reset(); }

    void frame (double dt = 1.0 / 60.0) { kavo::updateMeterState (meters, cursor, *chain, inputs, dt); }

    void frameWithReset (double dt = 1.0 / 60.0)
    {
        inputs.resetRequested = true;
        frame (dt);
        inputs.resetRequested = false;
    }
};

} // namespace

// ---------------------------------------------------------------- ballistics

TEST_F (MeterStateTest, DisplaysFallAndHoldsWaitThenFall)
{
    struct Case { float droppedTo; };
    for (const Case c : { Case { -120.0f }, Case { -6.0f }, Case { -60.0f } })
    {
        SCOPED_TRACE (c.droppedTo);
        meters.reset();
        const double dt = 0.125;  // exact in binary: the hold timer reaches 2.5 exactly
        setPeaks (*chain, 1.0f);
        frame (dt);
        setPeaks (*chain, c.droppedTo <= -120.0f ? 0.0f : (float) signals::dbToGain (c.droppedTo));

        for (int k = 1; k <= 80; ++k)
        {
            frame (dt);
            const float display = std::max (-26.0f * (float) (k * dt), c.droppedTo);
            // Held for 2.5 s (20 frames); from the 21st frame on it falls 14 dB/s.
            const float hold = k <= 20 ? 0.0f : std::max (-14.0f * (float) ((k - 20) * dt), c.droppedTo);
            for (float value : { meters.peakL, meters.peakR, meters.truePeakL, meters.truePeakR })
                ASSERT_NEAR (value, display, 1e-3f) << "frame " << k;
            for (float value : { meters.peakHoldL, meters.peakHoldR, meters.truePeakHoldL, meters.truePeakHoldR })
                ASSERT_NEAR (value, hold, 1e-3f) << "frame " << k;
        }
        EXPECT_FLOAT_EQ (meters.truePeakMax, 0.0f);
        EXPECT_FLOAT_EQ (meters.samplePeakMax, 0.0f);
    }
}

TEST_F (MeterStateTest, HoldRisesAtOnceAndRestartsItsTimer)
{
    setPeaks (*chain, 0.1f);  // -20 dB
    frame (1.0);
    frame (1.0);              // a steady level keeps the hold timer at 0
    setPeaks (*chain, 0.01f); // -40 dB
    frame (2.0);              // timer 2 s: still held
    EXPECT_NEAR (meters.peakHoldL, -20.0f, 1e-4f);
    setPeaks (*chain, 0.5f);
    frame (0.01);
    EXPECT_NEAR (meters.peakHoldL, -6.0206f, 1e-3f);
    EXPECT_EQ (meters.peakHoldTimeL, 0.0);
    EXPECT_NEAR (meters.peakL, -6.0206f, 1e-3f);
}

TEST_F (MeterStateTest, PeaksTakeTheLargerOfBlockAndCallAndMaximaOnlyRise)
{
    chain->blockPeakL.store (0.5f);
    chain->callPeakL.store (0.25f);
    chain->blockTruePeakR.store (0.1f);
    chain->callTruePeakR.store (0.2f);
    chain->callPeakR.store (0.9f);  // call peaks do not count towards the sample-peak maximum
    frame();
    EXPECT_NEAR (meters.peakL, -6.0206f, 1e-3f);
    EXPECT_NEAR (meters.truePeakR, -13.9794f, 1e-3f);
    EXPECT_NEAR (meters.truePeakMax, -13.9794f, 1e-3f);
    EXPECT_NEAR (meters.samplePeakMax, -6.0206f, 1e-3f);

    setPeaks (*chain, 1e-12f);  // at the floor: silence
    frame();
    EXPECT_NEAR (meters.truePeakMax, -13.9794f, 1e-3f);
    EXPECT_NEAR (meters.samplePeakMax, -6.0206f, 1e-3f);
}

TEST_F (MeterStateTest, SmoothingCoefficientIsRateTimesDtUpToOne)
{
    struct Case { double dt; float rmsFraction, correlationFraction, balanceFraction; };
    const Case cases[] = {
        { 0.1, 1.0f, 1.0f, 0.6f },          // rates 12 and 10 saturate at 1
        { 0.05, 0.6f, 0.5f, 0.3f },
        { 1.0 / 60.0, 0.2f, 1.0f / 6.0f, 0.1f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.dt);
        meters.reset();
        chain->rmsL.store (-20.0f);
        chain->rmsR.store (-30.0f);
        chain->correlation.store (-0.5f);
        chain->balance.store (0.5f);
        frame (c.dt);
        EXPECT_NEAR (meters.rmsL, -120.0f + 100.0f * c.rmsFraction, 1e-3f);
        EXPECT_NEAR (meters.rmsR, -120.0f + 90.0f * c.rmsFraction, 1e-3f);
        EXPECT_NEAR (meters.correlation, -0.5f * c.correlationFraction, 1e-5f);
        EXPECT_NEAR (meters.balance, 0.5f * c.balanceFraction, 1e-5f);
        EXPECT_EQ (meters.correlationMin, -0.5f);  // the raw value, not the smoothed one
    }
}

TEST_F (MeterStateTest, CopiesSnapshotAndHostValuesAndClampsTheTarget)
{
    chain->momentaryLufs.store (-14.5f);
    chain->shortTermLufs.store (-15.5f);
    chain->dcL.store (0.25f);
    chain->dcR.store (-0.125f);
    chain->oversL.store (3);
    chain->oversR.store (4);
    chain->truePeakOvers.store (5);
    chain->sampleRate.store (44100.0);
    chain->numChannels.store (1);
    inputs.preparedBlockSize = 512;
    inputs.hostBpm = 128.5;
    inputs.hostPlaying = true;
    inputs.hostBpmValid = true;
    frame();
    EXPECT_EQ (meters.momentary, -14.5f);
    EXPECT_EQ (meters.shortTerm, -15.5f);
    EXPECT_EQ (meters.dcL, 0.25f);
    EXPECT_EQ (meters.dcR, -0.125f);
    EXPECT_EQ (meters.oversL, 3u);
    EXPECT_EQ (meters.oversR, 4u);
    EXPECT_EQ (meters.truePeakOvers, 5u);
    EXPECT_EQ (meters.sampleRate, 44100.0);
    EXPECT_EQ (meters.numChannels, 1);
    EXPECT_EQ (meters.blockSize, 512);
    EXPECT_EQ (meters.bpm, 128.5f);
    EXPECT_TRUE (meters.playing);
    EXPECT_TRUE (meters.bpmValid);

    struct Case { int setting, index; };
    for (const Case c : { Case { -1, 0 }, Case { 0, 0 }, Case { 7, 7 }, Case { 8, 8 }, Case { 9, 8 }, Case { 1000, 8 } })
    {
        inputs.loudnessTarget = c.setting;
        frame();
        EXPECT_EQ (meters.targetIndex, c.index) << "setting " << c.setting;
    }
}

// ---------------------------------------------------------------- history

TEST_F (MeterStateTest, HistoryKeepsTheNewest6000OldestFirst)
{
    frame();  // attaches the cursor
    int pushed = 0;
    // Frames of up to 2,000 records (the ring holds 2,047) run through the chunked
    // drain; the fifth frame brings the 6,001st record, the last one slides by 1,500.
    for (int batch : { 1, 2000, 2000, 1999, 1, 1500 })
    {
        for (int i = 0; i < batch; ++i)
        {
            HistoryRecord r = recordOf (-30.0f, -30.0f);
            r.peakToShortTerm = (float) ++pushed;
            chain->pushHistory (r);
        }
        frame();
        SCOPED_TRACE (pushed);
        const size_t size = meters.history.size();
        ASSERT_EQ (size, (size_t) std::min (pushed, MeterState::maxHistory));
        EXPECT_EQ (meters.psr, (float) pushed);
        for (size_t i = 0; i < size; ++i)
            ASSERT_EQ (meters.history[i].peakToShortTerm, (float) (pushed - (int) size + 1 + (int) i));
    }
    EXPECT_LE (meters.history.capacity(), (size_t) MeterState::maxHistory);
    EXPECT_EQ (meters.loudness.momentaryCount, 7501);  // the statistics count every value
}

// ---------------------------------------------------------------- loudness statistics

TEST (LoudnessStats, RecordsWithoutLoudnessAndTheAbsoluteGate)
{
    LoudnessStats stats;
    stats.add (recordOf (-200.0f, -200.0f, -3.0f));
    EXPECT_EQ (stats.momentaryCount, 0);
    EXPECT_EQ (stats.shortTermCount, 0);
    EXPECT_EQ (stats.maxTruePeak, -3.0f);

    // -70 is kept but does not pass the gate: nothing to integrate yet.
    stats.add (recordOf (-70.0f, -70.0f));
    EXPECT_EQ (stats.momentaryCount, 1);
    EXPECT_EQ (stats.shortTermCount, 1);
    EXPECT_EQ (stats.gatedCount(), 0);
    EXPECT_EQ (stats.gatedSum(), 0.0);
    EXPECT_EQ (stats.integrated, -120.0f);
    EXPECT_EQ (stats.plr, 0.0f);
    EXPECT_EQ (stats.maxMomentary, -70.0f);

    // The relative gate lies below -70 here; with -70 in the mean the result would be -66.8.
    stats.add (recordOf (-65.0f, -65.0f));
    EXPECT_EQ (stats.gatedCount(), 1);
    EXPECT_NEAR (stats.integrated, -65.0f, 1e-4f);
    EXPECT_NEAR (stats.plr, 62.0f, 1e-4f);
}

TEST (LoudnessStats, RelativeGateLeavesQuietBlocksOut)
{
    LoudnessStats stats;
    // Ten blocks at -20 and ten at -40: the gate sits near -33 and drops the -40s.
    for (int i = 0; i < 10; ++i)
        stats.add (recordOf (-20.0f, -200.0f));
    for (int i = 0; i < 10; ++i)
        stats.add (recordOf (-40.0f, -200.0f));
    EXPECT_NEAR (stats.integrated, -20.0f, 1e-4f);
    // One loud block lifts the gate above a block that passed before.
    LoudnessStats lifted;
    lifted.add (recordOf (-45.0f, -200.0f));
    EXPECT_NEAR (lifted.integrated, -45.0f, 1e-4f);
    lifted.add (recordOf (-5.0f, -200.0f));
    EXPECT_NEAR (lifted.integrated, -5.0f, 1e-4f);
}

TEST (LoudnessStats, RangeOfTheGatedShortTermValues)
{
    struct Case { std::vector<float> values; float range; };
    const Case cases[] = {
        { { -30.0f, -20.0f }, 8.5f },            // two values a < b: 0.85 (b - a)
        { { -20.0f }, 0.0f },                    // fewer than two values
        { { -70.0f, -20.0f }, 0.0f },            // -70 does not pass the absolute gate
        { { -60.0f, -20.0f, -20.0f }, 0.0f },    // -60 is below the relative gate (about -41.8)
        { { -40.0f, -30.0f, -20.0f, -25.0f, -35.0f }, 17.0f },  // unsorted; 95th -21, 10th -38
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c.values));
        LoudnessStats stats;
        std::vector<HistoryRecord> records;
        for (float v : c.values)
            records.push_back (recordOf (-30.0f, v));
        while (records.size() < 10)
            records.push_back (recordOf (-30.0f, -200.0f));
        for (size_t i = 0; i < records.size(); ++i)
        {
            stats.add (records[i]);
            if (i < 9)
            {
                ASSERT_EQ (stats.range, 0.0f);  // the range follows every tenth record only
            }
        }
        EXPECT_NEAR (stats.range, c.range, 1e-4f);
    }
}

TEST_F (MeterStateTest, RangeCountsOnlyWholeShortTermWindows)
{
    // A programme after a reset: 2 s of silence, then 8 s of a steady tone. Only the
    // short-term values from the 30th block on are 3 s windows: blocks 30 to 49 hold
    // 10 to 29 tone blocks (10 log10 (k / 30) below the tone), blocks 50 to 100 are
    // all tone. Of these 71 values the 10th percentile is the eighth smallest,
    // k = 17, and the 95th is the tone, so the range is 10 log10 (30 / 17) = 2.467 LU.
    // The growing windows of blocks 21 to 29 (1 to 9 tone blocks out of 21 to 29)
    // would pull the 10th percentile down to about -5.1 LU.
    struct Case { const char* name; bool resetFirst; };
    for (const Case c : { Case { "after prepare", false }, Case { "after a meter reset", true } })
    {
        SCOPED_TRACE (c.name);
        chain = kavo::dev::makeMeasurementChain (48000.0);
        cursor = HistoryCursor {};
        meters.reset();
        frame();
        if (c.resetFirst)
        {
            processSine (*chain, -20.0, 5.0);
            frame();
            frameWithReset();
        }
        const std::vector<float> silence (2 * 48000, 0.0f);
        chain->process (silence.data(), silence.data(), (int) silence.size());
        processSine (*chain, -30.0, 8.0);
        frame();
        ASSERT_EQ (meters.history.size(), 100u);
        EXPECT_NEAR (meters.loudnessRange, 10.0 * std::log10 (30.0 / 17.0), 0.02);
        EXPECT_NEAR (meters.maxShortTerm, -30.0f, 0.05f);
    }
}

TEST_F (MeterStateTest, MaxShortTermCountsOnlyWholeShortTermWindows)
{
    // Tones after a reset, one level per second (ten blocks). The first whole 3 s
    // window closes with block 30; the growing windows before it span the start of
    // the programme alone. A 1 kHz tone at L dBFS in both channels reads L LUFS, so
    // a window of 30 blocks, k_i of them at level L_i and the rest silent, reads
    // 10 log10 (sum k_i 10^(L_i / 10) / 30).
    const auto window = [] (std::initializer_list<std::pair<int, double>> parts, int blocks = 30)
    {
        double energy = 0.0;
        for (const auto& [count, level] : parts)
            energy += count * std::pow (10.0, level / 10.0);
        return 10.0 * std::log10 (energy / blocks);
    };
    constexpr float silent = -200.0f;
    struct Case
    {
        const char* name;
        std::vector<float> levels;  // dBFS per second
        double expected;            // largest whole-window short-term loudness, LUFS
        double partialMaximum;      // the largest of the growing windows (blocks 4 to 29)
    };
    const Case cases[] = {
        // Blocks 4 to 20 read the loud tone alone; the first whole window holds
        // 20 loud and 10 quiet blocks, and later ones fewer loud ones.
        { "loud then quiet", { -20, -20, -40, -40, -40, -40, -40, -40 }, window ({ { 20, -20.0 }, { 10, -40.0 } }), -20.0 },
        // Block 20 spans 10 tone blocks of 20; a whole window 10 of 30.
        { "a burst after silence", { silent, -20, silent, silent, silent, silent }, window ({ { 10, -20.0 } }),
          window ({ { 10, -20.0 } }, 20) },
        // The loud part fills whole windows from block 50 on.
        { "quiet then loud", { -40, -40, -20, -20, -20, -20, -20, -20 }, -20.0,
          window ({ { 20, -40.0 }, { 9, -20.0 } }, 29) },
    };
    for (const bool resetFirst : { false, true })
        for (const Case& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.name << (resetFirst ? ", after a meter reset" : ", after prepare"));
            chain = kavo::dev::makeMeasurementChain (48000.0);
            cursor = HistoryCursor {};
            meters.reset();
            frame();
            if (resetFirst)
            {
                processSine (*chain, -6.0, 5.0);
                frame();
                frameWithReset();
            }

            for (size_t second = 0; second < c.levels.size(); ++second)
            {
                if (c.levels[second] > silent)
                    processSine (*chain, c.levels[second], 1.0);
                else
                {
                    const std::vector<float> silence (48000, 0.0f);
                    chain->process (silence.data(), silence.data(), (int) silence.size());
                }
                frame();
                // Within the first 3 s the live reading shows the growing window
                // while the maximum has no value yet.
                if (second < 2)
                {
                    EXPECT_EQ (meters.maxShortTerm, -120.0f) << "second " << second;
                }
                if (second == 0 && c.levels[0] > silent)
                {
                    EXPECT_NEAR (meters.shortTerm, c.levels[0], 0.05f);
                }
            }
            ASSERT_EQ (meters.history.size(), c.levels.size() * 10);
            EXPECT_NEAR (meters.maxShortTerm, c.expected, 0.05);

            // The growing windows would have read higher.
            float partialMaximum = -120.0f;
            for (int block = 0; block < SignalAnalyser::windowBlocks - 1; ++block)
                partialMaximum = std::max (partialMaximum, meters.history[(size_t) block].shortTermLufs);
            EXPECT_NEAR (partialMaximum, c.partialMaximum, 0.05);
        }
}

TEST (LoudnessHistogram, GatesAndRanksAreExactBetweenBins)
{
    // Distinct values each alone in their bin (one above the top, sharing the last
    // bin): gates between them and ranks come out exact.
    kavo::LoudnessHistogram h;
    const float values[] = { -10.5f, -30.0f, 25.0f, -20.0f, 40.0f, -30.0f, -69.999f };
    double total = 0.0;
    for (float v : values)
    {
        const double e = std::pow (10.0, v / 10.0);
        h.add (v, e);
        total += e;
    }
    ASSERT_EQ (h.count(), 7);
    EXPECT_EQ (h.energy(), total);

    struct Case { float gate; double count; };
    const Case cases[] = { { -70.0f, 7.0 }, { -69.999f, 6.0 }, { -30.0001f, 6.0 }, { -30.0f, 4.0 },
                           { -20.0f, 3.0 }, { 24.9f, 2.0 },    { 39.9f, 1.0 },      { 40.0f, 0.0 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.gate);
        const auto part = h.above (c.gate);
        EXPECT_EQ (part.count, c.count);
        double energy = 0.0;
        for (float v : values)
            energy += v > c.gate ? std::pow (10.0, v / 10.0) : 0.0;
        EXPECT_NEAR (part.energy, energy, energy * 1e-12);
    }

    const double ascending[] = { -69.999f, -30.0, -30.0, -20.0, -10.5, 25.0, 40.0 };
    for (int rank = 0; rank < 7; ++rank)
        EXPECT_EQ (h.valueAt (rank), ascending[rank]) << "rank " << rank;

    h.clear();
    EXPECT_EQ (h.count(), 0);
    EXPECT_EQ (h.above (-70.0f).count, 0.0);
    h.add (-12.0f, std::pow (10.0, -1.2));
    EXPECT_EQ (h.above (-13.0f).count, 1.0);
    EXPECT_EQ (h.valueAt (0), -12.0);
}

TEST (LoudnessStats, PercentileInterpolatesBetweenNeighbours)
{
    struct Case { std::vector<float> sorted; double q; double expected; };
    const Case cases[] = {
        { { 5.0f }, 0.95, 5.0 },
        { { 1.0f, 3.0f }, 0.10, 1.2 },
        { { 1.0f, 3.0f }, 0.95, 2.9 },
        { { 1.0f, 3.0f }, 1.0, 3.0 },
        { { 1.0f, 3.0f }, 0.0, 1.0 },
        { { 0.0f, 1.0f, 2.0f, 4.0f, 8.0f }, 0.5, 2.0 },
        { { 0.0f, 1.0f, 2.0f, 4.0f, 8.0f }, 0.95, 7.2 },
    };
    for (const Case& c : cases)
        EXPECT_NEAR (kavo::percentile (c.sorted, c.q), c.expected, 1e-9)
            << ::testing::PrintToString (c.sorted) << " q " << c.q;
}

TEST (LoudnessStats, MatchesThePlainAlgorithmRecordByRecord)
{
    RecordGenerator generator;
    LoudnessStats fast;
    ReferenceLoudness ref;
    for (int i = 0; i < 4000; ++i)
    {
        const HistoryRecord r = generator.next();
        fast.add (r);
        ref.add (r);
        expectSameResults (fast, ref);
        if (HasFailure())
            FAIL() << "record " << i;
    }
    EXPECT_GT (fast.range, 0.0f);
    EXPECT_GT (fast.integrated, -70.0f);
}

TEST_F (MeterStateTest, FramesDrainingManyRecordsMatchThePlainAlgorithm)
{
    frame();
    RecordGenerator generator;
    ReferenceLoudness ref;
    std::vector<HistoryRecord> all;
    std::mt19937 random (99u);
    // Frames take 0 to 600 records, so several records and range updates fall into one frame.
    for (int f = 0; f < 40; ++f)
    {
        const int count = f % 7 == 0 ? 600 : (int) (random() % 25u);
        for (int i = 0; i < count; ++i)
        {
            const HistoryRecord r = generator.next();
            chain->pushHistory (r);
            ref.add (r);
            all.push_back (r);
        }
        frame();
        SCOPED_TRACE (f);
        expectSameResults (meters.loudness, ref);
        EXPECT_EQ (meters.integrated, meters.loudness.integrated);
        EXPECT_EQ (meters.loudnessRange, meters.loudness.range);
        EXPECT_EQ (meters.plr, meters.loudness.plr);
        EXPECT_EQ (meters.maxMomentary, ref.maxMomentary);
        EXPECT_EQ (meters.maxShortTerm, ref.maxShortTerm);
        const size_t kept = std::min (all.size(), (size_t) MeterState::maxHistory);
        ASSERT_EQ (meters.history.size(), kept);
        if (kept > 0)
        {
            EXPECT_EQ (meters.history.front().momentaryLufs, all[all.size() - kept].momentaryLufs);
        }
        if (HasFailure())
            return;
    }
}

TEST_F (MeterStateTest, StatisticsMatchThePlainComputationOverLongProgrammes)
{
    // Generated programmes through the meter update, frames taking from none to
    // 2,000 records, with meter resets (after which the first 29 short-term values
    // are growing windows) and checkpoints where the plain computation over every
    // kept value is redone. The histograms must agree with it to 0.001 LU.
    std::mt19937 random (2024u);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    RecordGenerator walk;
    const float steps[] = { -23.0f, -33.0f, -36.0f, -20.5f, -45.0f };
    struct Programme
    {
        const char* name;
        int records;
        std::function<HistoryRecord (int)> next;
    };
    const Programme programmes[] = {
        { "random walk with silences and values on the gates", 12000, [&] (int) { return walk.next(); } },
        { "steady tones stepping between a few exact levels", 9000,
          [&] (int i) { const float v = steps[(i / 700) % 5]; return recordOf (v, v - 0.5f, v + 9.0f); } },
        { "values crowding the relative gates", 9000,
          [&] (int i)
          {
              const float v = i % 2 == 0 ? -20.0f + unit (random) : -40.0f + 12.0f * unit (random);
              return recordOf (v, i % 3 == 0 ? -20.0f + unit (random) : -45.0f + 8.0f * unit (random), -1.0f);
          } },
        { "an hour of programme", 36000,
          [&] (int i) { HistoryRecord r = walk.next(); r.momentaryLufs += 10.0f * std::sin ((float) i * 1e-3f); return r; } },
    };

    for (const Programme& programme : programmes)
    {
        SCOPED_TRACE (programme.name);
        chain = kavo::dev::makeMeasurementChain (48000.0);
        cursor = HistoryCursor {};
        meters.reset();
        frame();
        auto ref = std::make_unique<ReferenceLoudness>();
        int sinceReset = 0, checkpoints = 0;
        for (int pushed = 0; pushed < programme.records;)
        {
            const int frameRecords = unit (random) < 0.02f ? 2000 : (int) (unit (random) * 40.0f);
            for (int i = 0; i < frameRecords && pushed < programme.records; ++i, ++pushed)
            {
                const HistoryRecord r = programme.next (pushed);
                const int span = std::min (++sinceReset, SignalAnalyser::windowBlocks);
                chain->pushHistory (r, span);
                ref->collect (r, span == SignalAnalyser::windowBlocks);
            }
            frame();

            // Checkpoints fall where the range has just been brought up to date.
            if (sinceReset % LoudnessStats::recordsPerRangeUpdate == 0)
            {
                ref->updateIntegrated();
                ref->updateRange();
                ++checkpoints;
                EXPECT_NEAR (meters.integrated, ref->integrated, statisticsTolerance) << "record " << pushed;
                EXPECT_NEAR (meters.loudnessRange, ref->range, statisticsTolerance) << "record " << pushed;
                EXPECT_EQ (meters.maxShortTerm, ref->maxShortTerm);
                if (HasFailure())
                    return;
            }

            if (unit (random) < 0.003f)
            {
                frameWithReset();
                processSine (*chain, -60.0, 0.0001);  // the audio thread performs the reset
                ref = std::make_unique<ReferenceLoudness>();
                sinceReset = 0;
            }
        }
        EXPECT_GT (checkpoints, 20);
    }
}

// ---------------------------------------------------------------- reset

TEST_F (MeterStateTest, ResetClearsEverythingAndCountsFromZero)
{
    frame();
    processSine (*chain, -6.0, 3.0);
    for (int i = 0; i < 10; ++i)
        frame (0.1);
    ASSERT_FALSE (meters.history.empty());
    ASSERT_GT (meters.integrated, -10.0f);
    ASSERT_GT (meters.peakHoldL, -10.0f);
    ASSERT_GT (meters.sinceReset, 0.9);

    // Silence published (a second block, clear of the true-peak filter's tail), then
    // a reset: the next frame starts from the initial values.
    std::vector<float> silence (4800, 0.0f);
    chain->process (silence.data(), silence.data(), (int) silence.size());
    chain->process (silence.data(), silence.data(), (int) silence.size());
    chain->oversL.store (7);  // counters stay until the audio thread has reset
    frameWithReset (0.02);
    for (float v : { meters.peakL, meters.peakR, meters.peakHoldL, meters.peakHoldR, meters.truePeakL,
                     meters.truePeakR, meters.truePeakHoldL, meters.truePeakHoldR, meters.truePeakMax,
                     meters.samplePeakMax, meters.integrated, meters.maxMomentary, meters.maxShortTerm })
        EXPECT_EQ (v, -120.0f);
    EXPECT_EQ (meters.loudnessRange, 0.0f);
    EXPECT_EQ (meters.plr, 0.0f);
    EXPECT_TRUE (meters.history.empty());
    EXPECT_GE (meters.history.capacity(), (size_t) MeterState::maxHistory);
    EXPECT_EQ (meters.loudness.momentaryCount, 0);
    EXPECT_DOUBLE_EQ (meters.sinceReset, 0.02);
    EXPECT_TRUE (chain->resetRequest.load());
    EXPECT_EQ (meters.oversL, 7u);

    chain->process (silence.data(), silence.data(), 16);  // the audio thread performs the reset
    frame (0.02);
    EXPECT_FALSE (chain->resetRequest.load());
    EXPECT_EQ (meters.oversL, 0u);
    EXPECT_DOUBLE_EQ (meters.sinceReset, 0.04);
}

TEST_F (MeterStateTest, RecordsMeasuredBeforeAResetNeverReachTheNewStatistics)
{
    // Loud blocks are queued, then the reset is requested. Whether or not the meter
    // update runs again before the audio thread performs the reset, and however many
    // loud records are still waiting, only blocks measured afterwards arrive.
    struct Schedule { const char* name; bool frameBeforeAudio; };
    const Schedule schedules[] = {
        { "a frame runs before the audio thread resets", true },
        { "the audio thread resets first", false },
    };
    for (const Schedule& s : schedules)
    {
        SCOPED_TRACE (s.name);
        chain = kavo::dev::makeMeasurementChain (48000.0);
        cursor = HistoryCursor {};
        meters.reset();
        frame();
        processSine (*chain, -6.0, 2.0);  // 20 loud records waiting
        frameWithReset();
        EXPECT_TRUE (meters.history.empty());
        EXPECT_EQ (meters.loudness.momentaryCount, 0);
        if (s.frameBeforeAudio)
        {
            frame();
            EXPECT_TRUE (meters.history.empty());
        }
        processSine (*chain, -40.0, 1.0);  // resets first, then 10 quiet blocks
        frame();
        ASSERT_EQ (meters.history.size(), 10u);
        for (const HistoryRecord& r : meters.history)
            EXPECT_LT (r.truePeakDb, -39.0f);
        EXPECT_LT (meters.maxMomentary, -39.0f);
        EXPECT_NEAR (meters.integrated, -40.0f, 0.1f);
        EXPECT_LT (meters.loudness.maxTruePeak, -39.0f);
    }
}

TEST_F (MeterStateTest, AMeterStateOpenedDuringPlaybackTakesTheQueuedRecords)
{
    // Playback ran before any editor existed: the first frame takes every block
    // measured since the chain was prepared, so the statistics start with playback.
    processSine (*chain, -6.0, 2.0);
    processSine (*chain, -20.0, 3.0);
    frame();
    ASSERT_EQ (meters.history.size(), 50u);
    EXPECT_NEAR (meters.history.front().truePeakDb, -6.0f, 0.1f);
    EXPECT_NEAR (meters.maxMomentary, -6.0f, 0.05f);
    EXPECT_GT (meters.integrated, -12.0f);

    // The editor closes and opens again: the new meter state and cursor take the
    // blocks nobody has read yet, none twice.
    processSine (*chain, -30.0, 0.5);
    MeterState reopened;
    reopened.reset();
    HistoryCursor reopenedCursor;
    kavo::updateMeterState (reopened, reopenedCursor, *chain, inputs, 1.0 / 60.0);
    ASSERT_EQ (reopened.history.size(), 5u);
    for (const HistoryRecord& r : reopened.history)
        EXPECT_LT (r.truePeakDb, -22.0f);  // the -30 dB blocks (the first holds the step's tail)
}
