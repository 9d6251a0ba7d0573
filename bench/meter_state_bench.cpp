// Cost of one meter frame with a full history, against the plain algorithm
// measured in the same run (integrated loudness recomputed over every value on
// each record, the range copying and sorting the short-term values every tenth).
//
// Frames run at 60 per second and a 100 ms record arrives every sixth frame, so
// every sixtieth frame also updates the loudness range.

#include "meters/MeterState.h"
#include "tools/common/ReferenceLoudness.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// The plain frame: the history drain with a one-record slide and the plain statistics.
struct ReferenceMeters
{
    std::vector<HistoryRecord> history;
    kavo::dev::ReferenceLoudness loudness;

    ReferenceMeters() { history.reserve (kavo::MeterState::maxHistory); }

    void frame (HistoryCursor& cursor, SignalAnalyser& chain)
    {
        HistoryRecord r;
        while (chain.popHistory (cursor, r))
        {
            history.push_back (r);
            loudness.add (r);
            if (history.size() > (size_t) kavo::MeterState::maxHistory)
                history.erase (history.begin());
        }
    }
};

struct RecordGenerator
{
    std::mt19937 random { 77u };
    float level = -20.0f;

    HistoryRecord next()
    {
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        level = std::clamp (level + (unit (random) - 0.5f) * 3.0f, -45.0f, -6.0f);
        HistoryRecord r;
        r.momentaryLufs = level + (unit (random) - 0.5f) * 8.0f;
        r.shortTermLufs = level;
        r.truePeakDb = level + 10.0f * unit (random);
        r.samplePeakDb = r.truePeakDb - 0.5f;
        return r;
    }
};

struct FrameTimes
{
    std::vector<double> all, withRecord, withRange;

    static double mean (const std::vector<double>& v)
    {
        double s = 0.0;
        for (double x : v)
            s += x;
        return v.empty() ? 0.0 : s / (double) v.size();
    }

    static double quantile (std::vector<double> v, double q)
    {
        if (v.empty())
            return 0.0;
        std::sort (v.begin(), v.end());
        return v[std::min (v.size() - 1, (size_t) std::floor (q * (double) (v.size() - 1)))];
    }

    double worst() const { return all.empty() ? 0.0 : *std::max_element (all.begin(), all.end()); }
};

double microseconds (Clock::duration d) { return std::chrono::duration<double, std::micro> (d).count(); }

struct Rig
{
    std::unique_ptr<SignalAnalyser> chain = std::make_unique<SignalAnalyser>();
    HistoryCursor cursor;
};

// Feeds `records` records through a chain in ring-sized batches.
template <typename Drain>
void prefill (Rig& rig, RecordGenerator& generator, int records, Drain&& drain)
{
    drain();  // attach
    while (records > 0)
    {
        const int n = std::min (records, 2000);
        for (int i = 0; i < n; ++i)
            rig.chain->pushHistory (generator.next());
        drain();
        records -= n;
    }
}

// Runs `frames` frames, a record arriving every sixth; `frame` is one whole frame.
template <typename Frame>
FrameTimes measure (Rig& rig, RecordGenerator& generator, int frames, int recordsSoFar, Frame&& frame)
{
    FrameTimes t;
    for (int f = 0; f < frames; ++f)
    {
        const bool record = f % 6 == 0;
        bool range = false;
        if (record)
        {
            rig.chain->pushHistory (generator.next());
            range = ++recordsSoFar % 10 == 0;
        }
        const auto start = Clock::now();
        frame();
        const double us = microseconds (Clock::now() - start);
        t.all.push_back (us);
        if (record)
            t.withRecord.push_back (us);
        if (range)
            t.withRange.push_back (us);
    }
    return t;
}

void printRow (const char* name, const FrameTimes& k, const FrameTimes& r)
{
    auto row = [] (const char* what, double kavoUs, double refUs)
    {
        std::printf ("    %-26s %10.2f us %12.2f us %9.1fx\n", what, kavoUs, refUs, kavoUs > 0.0 ? refUs / kavoUs : 0.0);
    };
    std::printf ("  %s\n", name);
    std::printf ("    %-26s %13s %15s %10s\n", "", "kavo", "reference", "ratio");
    row ("mean frame", FrameTimes::mean (k.all), FrameTimes::mean (r.all));
    row ("mean frame with a record", FrameTimes::mean (k.withRecord), FrameTimes::mean (r.withRecord));
    row ("mean frame with range", FrameTimes::mean (k.withRange), FrameTimes::mean (r.withRange));
    row ("99.9th percentile frame", FrameTimes::quantile (k.all, 0.999), FrameTimes::quantile (r.all, 0.999));
    row ("worst frame", k.worst(), r.worst());
}

// One scenario: `values` records since the reset (the history keeps the newest 6,000),
// then timed frames; plus one frame that catches up on `catchUp` queued records.
void scenario (const char* name, int values, int frames, int catchUp, int passes, bool hasGoal)
{
    std::printf ("%s: %d records since the reset, %d frames per pass, best of %d passes\n", name, values, frames, passes);

    FrameTimes bestKavo, bestRef;
    double bestKavoWorst = 1e300, bestRefWorst = 1e300, catchUpKavo = 1e300, catchUpRef = 1e300;
    for (int pass = 0; pass < passes; ++pass)
    {
        Rig kavoRig;
        kavo::MeterState meters;
        meters.reset();
        kavo::MeterFrameInputs inputs;
        RecordGenerator kavoRecords;
        auto kavoFrame = [&] { kavo::updateMeterState (meters, kavoRig.cursor, *kavoRig.chain, inputs, 1.0 / 60.0); };
        prefill (kavoRig, kavoRecords, values, kavoFrame);

        Rig refRig;
        ReferenceMeters ref;
        RecordGenerator refRecords;
        // Starting state built without the per-record recompute; the statistics are
        // brought up to date by the first record a measured frame takes.
        HistoryRecord none;
        refRig.chain->popHistory (refRig.cursor, none);  // attach
        for (int i = 0; i < values; ++i)
        {
            const HistoryRecord r = refRecords.next();
            ref.loudness.collect (r);
            ref.history.push_back (r);
        }
        if (ref.history.size() > (size_t) kavo::MeterState::maxHistory)
            ref.history.erase (ref.history.begin(), ref.history.end() - kavo::MeterState::maxHistory);
        ref.loudness.counter = values % 10;
        auto refFrame = [&] { ref.frame (refRig.cursor, *refRig.chain); };

        const FrameTimes k = measure (kavoRig, kavoRecords, frames, values, kavoFrame);
        const FrameTimes r = measure (refRig, refRecords, frames, values, refFrame);
        if (pass == 0 || k.worst() < bestKavoWorst)
        {
            bestKavo = k;
            bestKavoWorst = k.worst();
        }
        if (pass == 0 || r.worst() < bestRefWorst)
        {
            bestRef = r;
            bestRefWorst = r.worst();
        }

        if (meters.integrated != ref.loudness.integrated || meters.loudnessRange != ref.loudness.range)
            std::printf ("  (results differ: integrated %.4f / %.4f, range %.4f / %.4f)\n", meters.integrated,
                         ref.loudness.integrated, meters.loudnessRange, ref.loudness.range);

        for (int i = 0; i < catchUp; ++i)
        {
            kavoRig.chain->pushHistory (kavoRecords.next());
            refRig.chain->pushHistory (refRecords.next());
        }
        auto start = Clock::now();
        kavoFrame();
        catchUpKavo = std::min (catchUpKavo, microseconds (Clock::now() - start));
        start = Clock::now();
        refFrame();
        catchUpRef = std::min (catchUpRef, microseconds (Clock::now() - start));
    }

    printRow ("frames (pass with the smallest worst frame)", bestKavo, bestRef);
    std::printf ("    %-26s %10.2f us %12.2f us %9.1fx\n", "frame taking 2,000 records", catchUpKavo, catchUpRef,
                 catchUpRef / catchUpKavo);
    if (hasGoal)
        std::printf ("    goal: worst frame at most 200 us: %s\n", bestKavoWorst <= 200.0 ? "met" : "NOT met");
    std::printf ("\n");
}

} // namespace

int main()
{
    std::printf ("meter_state_bench: one meter frame (kavo: whole update; reference: drain + plain statistics)\n\n");
    scenario ("ten minutes (full history)", 6000, 6000, 2000, 3, true);
    // The statistics keep every value since the reset, so their cost grows with it.
    scenario ("one hour", 36000, 3000, 2000, 2, false);
    return 0;
}
