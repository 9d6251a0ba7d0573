// The history ring under two threads: the audio thread pushes numbered records,
// runs short process calls (which perform requested resets) and now and then
// resets on its own (a host re-preparing); the display thread drains, pauses,
// requests resets and now and then starts over with a fresh cursor (an editor
// closed and opened again). Built with ThreadSanitizer, so a data race fails it too.
//
// Every record carries its sequence number in all eight fields. After the run:
// - order: the delivered numbers rise strictly (nothing replayed, nothing reordered);
// - only records the ring accepted are delivered (the producer notes every drop,
//   seen as an unchanged write index after pushHistory);
// - nothing is lost: an accepted record that was not delivered must have been
//   pushed before a reset that came before the next delivered record (or, at the
//   end, before any later reset); records discarded for a requested reset fall
//   under this too, since the serving reset follows them;
// - after a request, no record pushed before the first reset of a newer epoch
//   than the one visible at the request is delivered.

#include "engine/SignalAnalyser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace
{
struct Rng
{
    uint32_t state;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

uint32_t epochOf (const SignalAnalyser& chain)
{
    return chain.historyResetMark.load (std::memory_order_acquire) >> 16;
}

void pause (Rng& rng, uint32_t longest)
{
    const uint32_t spins = rng.next() % longest;
    for (uint32_t i = 0; i < spins; ++i)
        std::this_thread::yield();
}

struct ResetPoint
{
    uint32_t epoch;
    int firstAfter;  // sequence number of the first record pushed after the reset
};

struct Request
{
    uint32_t visibleEpoch;
    size_t deliveredBefore;
};

struct StressRun
{
    int pushed = 0;
    std::vector<uint8_t> accepted;
    std::vector<ResetPoint> resets;
    std::vector<int> delivered;
    std::vector<Request> requests;
    bool tornRecord = false;
    int reattached = 0;
};

// Pushes at least minRecords, and more (up to four times as many) while the
// consumer has not yet been through every case the checks are meant to cover: on
// a busy machine the consumer thread may get little time.
StressRun runStress (int minRecords, uint32_t seed)
{
    const int records = 4 * minRecords;
    auto chain = std::make_unique<SignalAnalyser>();
    chain->blockLength = 1 << 30;  // process() closes no block here: every record is numbered
    HistoryCursor cursor;
    chain->attachHistory (cursor);

    StressRun run;
    run.accepted.assign ((size_t) records, 0);
    run.resets.reserve (4096);
    run.delivered.reserve ((size_t) records);
    run.requests.reserve (4096);

    std::atomic<bool> finishing { false }, consumerQuiet { false }, done { false }, consumerCovered { false };

    std::thread producer ([&]
    {
        Rng rng { seed };
        const float samples[8] = { 0.1f, -0.2f, 0.3f, -0.4f, 0.5f, -0.6f, 0.7f, -0.8f };
        auto audioCall = [&]
        {
            const uint32_t before = epochOf (*chain);
            chain->process (samples, samples, 8);
            const uint32_t after = epochOf (*chain);
            if (after != before)
                run.resets.push_back ({ after, run.pushed });
        };

        while (run.pushed < records && (run.pushed < minRecords || ! consumerCovered.load()))
        {
            const uint32_t action = rng.next() % 1000;
            if (action < 880)
            {
                HistoryRecord r;
                const float v = (float) run.pushed;
                r = { v, v, v, v, v, v, v, v };
                const int before = chain->historyWrite.load (std::memory_order_relaxed);
                chain->pushHistory (r);
                run.accepted[(size_t) run.pushed] = chain->historyWrite.load (std::memory_order_relaxed) != before;
                ++run.pushed;
            }
            else if (action < 940)
            {
                audioCall();
            }
            else if (action < 990)
            {
                chain->reset();  // the host prepares again
                run.resets.push_back ({ epochOf (*chain), run.pushed });
            }
            else
            {
                pause (rng, 100);
            }
        }

        // Serve a request the consumer may still have pending, then stop.
        finishing.store (true);
        while (! consumerQuiet.load())
            std::this_thread::yield();
        audioCall();
        done.store (true);
    });

    std::thread consumer ([&]
    {
        Rng rng { seed * 7u + 1u };
        HistoryRecord r;
        auto take = [&]
        {
            while (chain->popHistory (cursor, r))
            {
                const int seq = (int) r.momentaryLufs;
                if (r.shortTermLufs != r.momentaryLufs || r.truePeakDb != r.momentaryLufs
                    || r.samplePeakDb != r.momentaryLufs || r.rmsLDb != r.momentaryLufs
                    || r.rmsRDb != r.momentaryLufs || r.correlation != r.momentaryLufs
                    || r.peakToShortTerm != r.momentaryLufs)
                    run.tornRecord = true;
                run.delivered.push_back (seq);
            }
        };

        while (! finishing.load())
        {
            const uint32_t action = rng.next() % 10000;
            if (action < 9500)
            {
                take();
            }
            else if (action < 9540)
            {
                run.requests.push_back ({ epochOf (*chain), run.delivered.size() });
                chain->requestReset (cursor);
            }
            else if (action < 9550)
            {
                cursor = HistoryCursor {};
                ++run.reattached;
            }
            else
            {
                // Rare long pauses let the ring fill up, so records get dropped.
                pause (rng, action < 9995 ? 20 : 5000);
            }
            // Snapshot values are read alongside, as the meters do.
            (void) chain->momentaryLufs.load();
            (void) chain->oversL.load();
            if (run.delivered.size() > 1000 && run.reattached > 0 && ! run.requests.empty())
                consumerCovered.store (true);
        }
        consumerQuiet.store (true);
        while (! done.load())
            take();
        take();
    });

    producer.join();
    consumer.join();
    return run;
}

void checkRun (const StressRun& run)
{
    const int total = run.pushed;
    ASSERT_FALSE (run.tornRecord);

    // Order and acceptance.
    for (size_t i = 0; i < run.delivered.size(); ++i)
    {
        const int seq = run.delivered[i];
        ASSERT_GE (seq, 0);
        ASSERT_LT (seq, total);
        ASSERT_TRUE (run.accepted[(size_t) seq]) << "record " << seq << " was dropped but delivered";
        if (i > 0)
            ASSERT_GT (seq, run.delivered[i - 1]) << "replayed or reordered at delivery " << i;
    }

    // For every record: the first reset that followed its push (total + 1 if none).
    std::vector<int> nextReset ((size_t) total, total + 1);
    {
        size_t j = 0;
        for (int s = 0; s < total; ++s)
        {
            while (j < run.resets.size() && run.resets[j].firstAfter <= s)
                ++j;
            if (j < run.resets.size())
                nextReset[(size_t) s] = run.resets[j].firstAfter;
        }
    }

    // Nothing lost.
    int lost = 0, firstLost = -1;
    size_t d = 0;
    for (int s = 0; s < total; ++s)
    {
        while (d < run.delivered.size() && run.delivered[d] < s)
            ++d;
        if (d < run.delivered.size() && run.delivered[d] == s)
            continue;
        if (! run.accepted[(size_t) s])
            continue;
        const int nextDelivered = d < run.delivered.size() ? run.delivered[d] : total;
        if (nextReset[(size_t) s] > nextDelivered)
        {
            ++lost;
            if (firstLost < 0)
                firstLost = s;
        }
    }
    EXPECT_EQ (lost, 0) << "first lost record: " << firstLost;

    // Nothing stale after a requested reset.
    for (const auto& request : run.requests)
    {
        const uint32_t servingEpoch = (request.visibleEpoch + 1) & 0xFFFF;
        int firstFresh = -1;
        for (const auto& reset : run.resets)
            if (reset.epoch == servingEpoch)
                firstFresh = reset.firstAfter;
        ASSERT_GE (firstFresh, 0) << "a request was never served";
        for (size_t i = request.deliveredBefore; i < run.delivered.size(); ++i)
            ASSERT_GE (run.delivered[i], firstFresh) << "stale record after a request, delivery " << i;
    }
}
} // namespace

TEST (HistoryRingStress, ProducerConsumerAndResetsNeitherReplayNorLose)
{
    for (uint32_t seed : { 1u, 2u, 3u })
    {
        SCOPED_TRACE (testing::Message() << "seed " << seed);
        const StressRun run = runStress (200000, seed);
        checkRun (run);

        // The run went through the cases it is meant to cover.
        size_t dropped = 0;
        for (uint8_t a : run.accepted)
            dropped += a ? 0u : 1u;
        EXPECT_GT (dropped, 0u);
        EXPECT_GT (run.requests.size(), 0u);
        EXPECT_GT (run.resets.size(), 0u);
        EXPECT_GT (run.delivered.size(), 1000u);
        EXPECT_GT (run.reattached, 0);
    }
}
