#include "engine/FilmAudioFifo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
std::vector<float> counting (int n, float offset)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = offset + (float) i;
    return v;
}
} // namespace

TEST (FilmAudioFifo, UnallocatedFifoTakesNothing)
{
    FilmAudioFifo fifo;
    const float sample = 1.0f;
    float out[2] = {};
    EXPECT_EQ (fifo.capacityFrames(), 0);
    EXPECT_EQ (fifo.push (&sample, &sample, 1), 0);
    EXPECT_EQ (fifo.pop (out, 1), 0);
    EXPECT_EQ (fifo.framesReady(), 0);
}

TEST (FilmAudioFifo, HoldsItsCapacityAndDropsTheRest)
{
    FilmAudioFifo fifo;
    fifo.allocate (10);
    ASSERT_EQ (fifo.capacityFrames(), 10);

    const auto left = counting (15, 0.0f);
    const auto right = counting (15, 100.0f);
    EXPECT_EQ (fifo.push (left.data(), right.data(), 15), 10);
    EXPECT_EQ (fifo.framesReady(), 10);
    EXPECT_EQ (fifo.push (left.data(), right.data(), 1), 0);

    // Interleaved left, right, oldest first; a partial pop leaves the rest.
    float out[20] = {};
    ASSERT_EQ (fifo.pop (out, 4), 4);
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_EQ (out[1], 100.0f);
    EXPECT_EQ (out[6], 3.0f);
    EXPECT_EQ (out[7], 103.0f);
    EXPECT_EQ (fifo.framesReady(), 6);

    // Wraps around the end of the storage.
    EXPECT_EQ (fifo.push (left.data() + 10, right.data() + 10, 5), 4);
    ASSERT_EQ (fifo.pop (out, 10), 10);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (out[2 * i], (float) (4 + i));
        EXPECT_EQ (out[2 * i + 1], (float) (104 + i));
    }
    EXPECT_EQ (fifo.pop (out, 10), 0);

    // Allocating again empties it; nonsense sizes give room for one frame.
    fifo.push (left.data(), right.data(), 3);
    fifo.allocate (0);
    EXPECT_EQ (fifo.capacityFrames(), 1);
    EXPECT_EQ (fifo.framesReady(), 0);
}

// The audio thread pushes blocks of changing size while the writer pops in chunks
// of its own; every frame arrives once, in order. Run under ThreadSanitizer.
TEST (FilmAudioFifo, ProducerAndConsumerThreads)
{
    constexpr int totalFrames = 400000;
    FilmAudioFifo fifo;
    fifo.allocate (1000);
    const auto left = counting (totalFrames, 0.0f);
    std::vector<float> right (left.size());
    for (size_t i = 0; i < right.size(); ++i)
        right[i] = -left[i];

    std::thread producer ([&]
    {
        int sent = 0, block = 1;
        while (sent < totalFrames)
        {
            const int n = std::min (block, totalFrames - sent);
            sent += fifo.push (left.data() + sent, right.data() + sent, n);
            block = block % 700 + 37;
            std::this_thread::yield();
        }
    });

    std::vector<float> received;
    received.reserve ((size_t) totalFrames * 2);
    std::vector<float> chunk (2 * 300);
    int chunkFrames = 1;
    while ((int) received.size() < totalFrames * 2)
    {
        const int got = fifo.pop (chunk.data(), chunkFrames);
        received.insert (received.end(), chunk.begin(), chunk.begin() + 2 * got);
        chunkFrames = chunkFrames % 300 + 1;
    }
    producer.join();

    for (int i = 0; i < totalFrames; ++i)
    {
        ASSERT_EQ (received[(size_t) i * 2], left[(size_t) i]) << i;
        ASSERT_EQ (received[(size_t) i * 2 + 1], right[(size_t) i]) << i;
    }
    EXPECT_EQ (fifo.framesReady(), 0);
}

// The counts tell a reader which frames came in after a given moment: pops and
// skips advance the taken count, a new allocation counts the unread frames as taken.
TEST (FilmAudioFifo, CountsWhatComesInAndWhatGoesOut)
{
    FilmAudioFifo fifo;
    fifo.allocate (10);
    const auto left = counting (15, 0.0f);
    float out[30] = {};

    struct Step
    {
        const char* name;
        int push, pop, skip;
        bool reallocate;
        int64_t pushed, taken;
    };
    const Step steps[] = {
        { "push", 6, 0, 0, false, 6, 0 },
        { "pop", 0, 2, 0, false, 6, 2 },
        { "skip", 0, 0, 3, false, 6, 5 },
        { "push beyond the room counts what fit", 15, 0, 0, false, 15, 5 },
        { "a new allocation drops the unread", 0, 0, 0, true, 15, 15 },
        { "counting goes on after it", 4, 1, 0, false, 19, 16 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        if (s.push > 0)
            fifo.push (left.data(), left.data(), s.push);
        if (s.pop > 0)
            ASSERT_EQ (fifo.pop (out, s.pop), s.pop);
        if (s.skip > 0)
            ASSERT_EQ (fifo.skip (s.skip), s.skip);
        if (s.reallocate)
            fifo.allocate (10);
        EXPECT_EQ (fifo.framesPushed(), s.pushed);
        EXPECT_EQ (fifo.framesTaken(), s.taken);
        EXPECT_EQ (fifo.framesPushed() - fifo.framesTaken(), fifo.framesReady());
    }
}

// A host may prepare the processor again (a new allocation) while the film writer
// is reading; the two take turns. Run under ThreadSanitizer.
TEST (FilmAudioFifo, AllocatingAgainWhileTheReaderRuns)
{
    FilmAudioFifo fifo;
    fifo.allocate (64);
    const auto left = counting (256, 0.0f);
    std::atomic<bool> done { false };
    std::thread reader ([&]
    {
        std::vector<float> chunk (2 * 100);
        int n = 1;
        while (! done.load())
        {
            fifo.pop (chunk.data(), n);
            fifo.skip (n / 2);
            n = n % 100 + 1;
        }
    });

    // The audio thread and the preparing one never run at once: both are this one.
    for (int i = 0; i < 2000; ++i)
    {
        fifo.push (left.data(), left.data(), i % 200);
        if (i % 7 == 0)
            fifo.allocate (64 + i % 300);
    }
    done.store (true);
    reader.join();
    EXPECT_LE (fifo.framesTaken(), fifo.framesPushed());
    EXPECT_EQ (fifo.framesPushed() - fifo.framesTaken(), fifo.framesReady());
}
