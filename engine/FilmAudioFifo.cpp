/*
 * Implements the stereo ring buffer. push writes frames at writeFrame and then publishes that
 * index. take copies or discards frames from readFrame and then publishes that index. Each running
 * total is stored before the index it describes. One slot always stays empty, so w == r means
 * empty and w one behind r means full. allocate and take share readerLock, so the buffer is never
 * reassigned while a reader copies from it, and push takes no lock.
 */
#include "engine/FilmAudioFifo.h"

#include <algorithm>
#include <climits>

void FilmAudioFifo::allocate (int frames)
{
    const std::lock_guard<std::mutex> lock (readerLock);
    // Index arithmetic adds two slot counts, so slots stays below INT_MAX / 2.
    slots = std::clamp (frames, 1, INT_MAX / 2 - 2) + 1;
    buffer.assign ((size_t) slots * 2, 0.0f);
    readFrame.store (0);
    writeFrame.store (0);
    // Everything pushed so far now counts as taken. This keeps framesPushed() - framesTaken()
    // equal to framesReady(), which is zero after the reset.
    takenTotal.store (pushedTotal.load());
}

int FilmAudioFifo::framesReady() const noexcept
{
    if (slots == 0)
        return 0;
    const int w = writeFrame.load (std::memory_order_acquire);
    const int r = readFrame.load (std::memory_order_acquire);
    // Adding slots keeps the difference non-negative before the modulo. With 5 slots, w = 1 and r
    // = 4 gives (1 - 4 + 5) % 5 = 2 ready frames.
    return (w - r + slots) % slots;
}

int FilmAudioFifo::push (const float* left, const float* right, int n) noexcept
{
    if (slots == 0 || n <= 0)
        return 0;
    int w = writeFrame.load (std::memory_order_relaxed);
    const int r = readFrame.load (std::memory_order_acquire);
    // The minus one keeps the spare slot free. With 5 slots and w == r the space is 4; with w one
    // behind r it is 0.
    const int space = (r - w - 1 + slots) % slots;
    const int count = std::min (n, space);
    for (int i = 0; i < count; ++i)
    {
        buffer[(size_t) w * 2] = left[i];
        buffer[(size_t) w * 2 + 1] = right[i];
        w = w + 1 == slots ? 0 : w + 1;
    }
    // The count goes first: a reader that sees the frames also sees them counted.
    pushedTotal.store (pushedTotal.load (std::memory_order_relaxed) + count, std::memory_order_release);
    writeFrame.store (w, std::memory_order_release);
    return count;
}

int FilmAudioFifo::pop (float* interleaved, int maxFrames) noexcept
{
    return take (interleaved, maxFrames);
}

int FilmAudioFifo::skip (int maxFrames) noexcept
{
    return take (nullptr, maxFrames);
}

int FilmAudioFifo::take (float* interleaved, int maxFrames) noexcept
{
    const std::lock_guard<std::mutex> lock (readerLock);
    if (slots == 0 || maxFrames <= 0)
        return 0;
    int r = readFrame.load (std::memory_order_relaxed);
    const int w = writeFrame.load (std::memory_order_acquire);
    const int count = std::min (maxFrames, (w - r + slots) % slots);
    for (int i = 0; i < count; ++i)
    {
        // skip passes null, so the read index and takenTotal still advance but nothing is copied.
        if (interleaved != nullptr)
        {
            interleaved[2 * i] = buffer[(size_t) r * 2];
            interleaved[2 * i + 1] = buffer[(size_t) r * 2 + 1];
        }
        r = r + 1 == slots ? 0 : r + 1;
    }
    takenTotal.store (takenTotal.load (std::memory_order_relaxed) + count, std::memory_order_release);
    readFrame.store (r, std::memory_order_release);
    return count;
}
