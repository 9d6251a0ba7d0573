#include "engine/FilmAudioFifo.h"

#include <gtest/gtest.h>

#include <algorithm>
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
