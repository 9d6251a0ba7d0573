#pragma once

#include <atomic>
#include <vector>

// Single-producer single-consumer FIFO of interleaved stereo frames. The audio
// thread pushes each block while a film runs; the film writer pops them on its own
// thread. Storage is allocated outside the audio thread and never grows there.
class FilmAudioFifo
{
public:
    // Not on the audio thread, and not while a reader runs.
    void allocate (int capacityFrames);
    void clear() noexcept;

    // Audio thread: appends up to n frames; frames that do not fit are dropped.
    // Returns the number of frames written.
    int push (const float* left, const float* right, int n) noexcept;

    // Reader thread: takes up to maxFrames frames, interleaved left, right.
    int pop (float* interleaved, int maxFrames) noexcept;

    int capacityFrames() const noexcept { return capacity; }
    int framesReady() const noexcept;

private:
    std::vector<float> buffer;
    int capacity = 0;  // frames; one slot stays empty
    std::atomic<int> readFrame { 0 }, writeFrame { 0 };
};
