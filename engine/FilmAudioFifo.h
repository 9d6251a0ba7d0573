#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// Single-producer single-consumer FIFO of interleaved stereo frames. The audio
// thread pushes each block while a film runs; the film writer pops them on its own
// thread. Storage is allocated outside the audio thread and never grows there.
// The reader and a new allocation (the host preparing the processor again while a
// film is being written) take turns through a lock that the audio thread never
// takes.
class FilmAudioFifo
{
public:
    // Makes room for capacityFrames frames and empties the FIFO. Not on the audio
    // thread, and never while a push runs; a pop or skip in progress finishes first.
    void allocate (int capacityFrames);

    // Audio thread: appends up to n frames; frames that do not fit are dropped.
    // Returns the number of frames written.
    int push (const float* left, const float* right, int n) noexcept;

    // Reader thread: takes up to maxFrames frames, interleaved left, right.
    // Returns the number of frames taken.
    int pop (float* interleaved, int maxFrames) noexcept;
    // Reader thread: drops up to maxFrames of the oldest frames; returns how many.
    int skip (int maxFrames) noexcept;

    // Running counts since construction of the frames taken in by push and of the
    // frames taken out by pop and skip (allocate drops what was unread, which
    // counts as taken out). The frame that the next pop returns is frame number
    // framesTaken() of everything framesPushed() has counted, so a reader can
    // tell which frames came in after a given moment.
    int64_t framesPushed() const noexcept { return pushedTotal.load (std::memory_order_acquire); }
    int64_t framesTaken() const noexcept { return takenTotal.load (std::memory_order_acquire); }

    // Frames the FIFO can hold at once (0 before allocate).
    int capacityFrames() const noexcept { return slots > 0 ? slots - 1 : 0; }
    int framesReady() const noexcept;

private:
    std::vector<float> buffer;
    int slots = 0;  // frames in the buffer; one stays empty to tell full from empty
    std::atomic<int> readFrame { 0 }, writeFrame { 0 };
    std::atomic<int64_t> pushedTotal { 0 }, takenTotal { 0 };
    std::mutex readerLock;  // the reader's side against allocate

    int take (float* interleaved, int maxFrames) noexcept;
};
