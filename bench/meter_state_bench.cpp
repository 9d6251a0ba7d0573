// Cost of the meter update against the straightforward algorithm measured in the
// same run (integrated loudness recomputed over every kept momentary value on each
// record, the range copying and sorting the short-term values every tenth record,
// the history sliding by one record at a time), after 10 minutes, 1 hour and 4
// hours since the last reset.
//
// Frames run at 60 per second and a 100 ms record arrives every sixth frame, so
// every sixtieth frame also updates the loudness range. Each figure is taken over
// all passes: the worst frame is the worst of every pass. On a busy machine that
// is often a frame during which the thread was switched out, so the worst frame
// that ran without a context switch is shown beside it. Two more frames per pass:
// one that catches up on 2,000 queued records (an editor that stalled or opened
// during playback) and one that resets the meters.

#include "meters/MeterState.h"
#include "tools/common/ReferenceLoudness.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include <sys/resource.h>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr double worstFrameGoalUs = 50.0;
constexpr double catchUpGoalUs = 200.0;
constexpr int catchUpRecords = 2000;

// The straightforward frame: the history drain with a one-record slide and the
// plain statistics.
struct ReferenceMeters
{
    std::vector<HistoryRecord> history;
    kavo::dev::ReferenceLoudness loudness;

    ReferenceMeters() { history.reserve (kavo::MeterState::maxHistory); }

    void frame (HistoryCursor& cursor, SignalAnalyser& chain)
    {
        HistoryRecord r;
        int span = 0;
        while (chain.popHistory (cursor, r, &span))
        {
            history.push_back (r);
            loudness.add (r, span >= SignalAnalyser::windowBlocks);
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

// Context switches of this thread so far, voluntary and not.
long contextSwitches()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// Wall-clock microseconds of one call, and whether the thread kept its core.
struct Timing
{
    double wall = 0.0;
    bool switched = false;
};

template <typename Fn>
Timing timed (Fn&& fn)
{
    const long switches = contextSwitches();
    const auto start = Clock::now();
    fn();
    const auto end = Clock::now();
    return { std::chrono::duration<double, std::micro> (end - start).count(), contextSwitches() != switches };
}

// Frame times gathered over every pass.
struct FrameTimes
{
    std::vector<double> all, withRecord, withRange, unswitched;
    double catchUp = 0.0, reset = 0.0;  // the worst of the passes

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

    static double worst (const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element (v.begin(), v.end()); }
};

// One side of the comparison: a chain to feed, a cursor, and one frame.
struct Side
{
    std::unique_ptr<SignalAnalyser> chain = std::make_unique<SignalAnalyser>();
    HistoryCursor cursor;
    RecordGenerator records;
};

// Runs `frames` frames, a record arriving every sixth.
template <typename Frame>
void measureFrames (Side& side, int frames, int recordsSoFar, FrameTimes& times, Frame&& frame)
{
    for (int f = 0; f < frames; ++f)
    {
        const bool record = f % 6 == 0;
        bool range = false;
        if (record)
        {
            side.chain->pushHistory (side.records.next());
            range = ++recordsSoFar % kavo::LoudnessStats::recordsPerRangeUpdate == 0;
        }
        const Timing t = timed (frame);
        times.all.push_back (t.wall);
        if (! t.switched)
            times.unswitched.push_back (t.wall);
        if (record)
            times.withRecord.push_back (t.wall);
        if (range)
            times.withRange.push_back (t.wall);
    }
}

template <typename Frame>
void measureCatchUp (Side& side, FrameTimes& times, Frame&& frame)
{
    for (int i = 0; i < catchUpRecords; ++i)
        side.chain->pushHistory (side.records.next());
    times.catchUp = std::max (times.catchUp, timed (frame).wall);
}

void printRow (const char* what, double kavoUs, double refUs)
{
    std::printf ("    %-34s %10.2f us %12.2f us %9.1fx\n", what, kavoUs, refUs, kavoUs > 0.0 ? refUs / kavoUs : 0.0);
}

// One scenario: `values` records since the reset (the history keeps the newest
// 6,000), then the timed frames, the catch-up frame and, for KAVO, a reset frame.
void scenario (const char* name, int values, int frames, int passes)
{
    std::printf ("%s: %d records since the reset, %d frames per pass, %d passes\n", name, values, frames, passes);

    FrameTimes k, r;
    float integratedError = 0.0f, rangeError = 0.0f;
    for (int pass = 0; pass < passes; ++pass)
    {
        Side kavoSide;
        kavo::MeterState meters;
        meters.reset();
        kavo::MeterFrameInputs inputs;
        auto kavoFrame = [&] { kavo::updateMeterState (meters, kavoSide.cursor, *kavoSide.chain, inputs, 1.0 / 60.0); };
        kavoFrame();  // attaches
        for (int left = values; left > 0; left -= catchUpRecords)
        {
            for (int i = 0; i < std::min (left, catchUpRecords); ++i)
                kavoSide.chain->pushHistory (kavoSide.records.next());
            kavoFrame();
        }

        // The reference's starting state is collected without the per-record
        // recompute; the first record a measured frame takes brings it up to date.
        Side refSide;
        ReferenceMeters ref;
        HistoryRecord none;
        refSide.chain->popHistory (refSide.cursor, none);  // attaches
        for (int i = 0; i < values; ++i)
        {
            const HistoryRecord rec = refSide.records.next();
            ref.loudness.collect (rec);
            ref.history.push_back (rec);
        }
        if (ref.history.size() > (size_t) kavo::MeterState::maxHistory)
            ref.history.erase (ref.history.begin(), ref.history.end() - kavo::MeterState::maxHistory);
        ref.loudness.counter = values % kavo::LoudnessStats::recordsPerRangeUpdate;
        auto refFrame = [&] { ref.frame (refSide.cursor, *refSide.chain); };

        measureFrames (kavoSide, frames, values, k, kavoFrame);
        measureFrames (refSide, frames, values, r, refFrame);
        integratedError = std::max (integratedError, std::abs (meters.integrated - ref.loudness.integrated));
        rangeError = std::max (rangeError, std::abs (meters.loudnessRange - ref.loudness.range));

        measureCatchUp (kavoSide, k, kavoFrame);
        measureCatchUp (refSide, r, refFrame);
        integratedError = std::max (integratedError, std::abs (meters.integrated - ref.loudness.integrated));
        rangeError = std::max (rangeError, std::abs (meters.loudnessRange - ref.loudness.range));

        inputs.resetRequested = true;
        k.reset = std::max (k.reset, timed (kavoFrame).wall);
    }

    std::printf ("    %-34s %13s %15s %10s\n", "", "kavo", "reference", "ratio");
    printRow ("mean frame", FrameTimes::mean (k.all), FrameTimes::mean (r.all));
    printRow ("mean frame with a record", FrameTimes::mean (k.withRecord), FrameTimes::mean (r.withRecord));
    printRow ("mean frame with a range update", FrameTimes::mean (k.withRange), FrameTimes::mean (r.withRange));
    printRow ("99.9th percentile frame", FrameTimes::quantile (k.all, 0.999), FrameTimes::quantile (r.all, 0.999));
    printRow ("worst frame", FrameTimes::worst (k.all), FrameTimes::worst (r.all));
    printRow ("worst frame without a context switch", FrameTimes::worst (k.unswitched), FrameTimes::worst (r.unswitched));
    printRow ("frame taking 2,000 records", k.catchUp, r.catchUp);
    std::printf ("    %-34s %10.2f us\n", "frame with a meter reset", k.reset);
    std::printf ("    largest difference from the reference: integrated %.5f LU, range %.5f LU\n", integratedError,
                 rangeError);
    std::printf ("    goal: worst frame at most %.0f us: %s (without a context switch: %s); catch-up at most %.0f us: %s\n\n",
                 worstFrameGoalUs, FrameTimes::worst (k.all) <= worstFrameGoalUs ? "met" : "NOT met",
                 FrameTimes::worst (k.unswitched) <= worstFrameGoalUs ? "met" : "NOT met", catchUpGoalUs,
                 k.catchUp <= catchUpGoalUs ? "met" : "NOT met");
}

} // namespace

int main()
{
    std::printf ("meter_state_bench: one meter frame (kavo: the whole update; reference: drain + plain statistics)\n\n");
    scenario ("ten minutes (full history)", 6000, 6000, 3);
    scenario ("one hour", 36000, 3000, 3);
    scenario ("four hours", 144000, 600, 2);
    return 0;
}
