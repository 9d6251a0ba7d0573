#include "engine/FilmAudioFifo.h"

#include <algorithm>

void FilmAudioFifo::allocate (int frames)
{
    capacity = std::max (frames, 1) + 1;
    buffer.assign ((size_t) capacity * 2, 0.0f);
    clear();
}

void FilmAudioFifo::clear() noexcept
{
    readFrame.store (0);
    writeFrame.store (0);
}

int FilmAudioFifo::framesReady() const noexcept
{
    if (capacity == 0)
        return 0;
    const int w = writeFrame.load (std::memory_order_acquire);
    const int r = readFrame.load (std::memory_order_acquire);
    return (w - r + capacity) % capacity;
}

int FilmAudioFifo::push (const float* left, const float* right, int n) noexcept
{
    if (capacity == 0 || n <= 0)
        return 0;
    int w = writeFrame.load (std::memory_order_relaxed);
    const int r = readFrame.load (std::memory_order_acquire);
    const int space = (r - w - 1 + capacity) % capacity;
    const int count = std::min (n, space);
    for (int i = 0; i < count; ++i)
    {
        buffer[(size_t) w * 2] = left[i];
        buffer[(size_t) w * 2 + 1] = right[i];
        w = (w + 1) % capacity;
    }
    writeFrame.store (w, std::memory_order_release);
    return count;
}

int FilmAudioFifo::pop (float* interleaved, int maxFrames) noexcept
{
    if (capacity == 0 || maxFrames <= 0)
        return 0;
    int r = readFrame.load (std::memory_order_relaxed);
    const int w = writeFrame.load (std::memory_order_acquire);
    const int count = std::min (maxFrames, (w - r + capacity) % capacity);
    for (int i = 0; i < count; ++i)
    {
        interleaved[2 * i] = buffer[(size_t) r * 2];
        interleaved[2 * i + 1] = buffer[(size_t) r * 2 + 1];
        r = (r + 1) % capacity;
    }
    readFrame.store (r, std::memory_order_release);
    return count;
}
