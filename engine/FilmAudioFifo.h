#pragma once

#include <atomic>
#include <vector>

// Single-producer single-consumer FIFO of interleaved stereo frames. The audio
// thread pushes each block while a film runs; the film writer pops them on its own
// thread. Storage is allocated outside the audio thread and never grows there.
class FilmAudioFifo
{
public:
    // Makes room for capacityFrames frames and empties the FIFO. Not on the audio
    // thread, and never while a push or a pop runs.
    void allocate (int capacityFrames);

    // Audio thread: appends up to n frames; frames that do not fit are dropped.
    // Returns the number of frames written.
    int push (const float* left, const float* right, int n) noexcept;

    // Reader thread: takes up to maxFrames frames, interleaved left, right.
    // Returns the number of frames taken.
    int pop (float* interleaved, int maxFrames) noexcept;

    // Frames the FIFO can hold at once (0 before allocate).
    int capacityFrames() const noexcept { return slots > 0 ? slots - 1 : 0; }
    int framesReady() const noexcept;

private:
    std::vector<float> buffer;
    int slots = 0;  // frames in the buffer; one stays empty to tell full from empty
    std::atomic<int> readFrame { 0 }, writeFrame { 0 };
};
