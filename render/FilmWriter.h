#pragma once

#include "engine/FilmAudioFifo.h"
#include "render/FilmEncoder.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace kavo
{

// Writes films on a thread of its own. The renderer starts a film, hands over
// read-back frames stamped with the film clock and ends the film; the writer puts
// each frame at its tick of the film's frame rate (the first one at the start; of
// two frames on one tick only the later one is kept, the earlier counts as
// dropped) and lets it last until the next one, so the encoder spends its time on
// drawn frames only and never on repeats. It encodes the processor's film audio of
// the same span, ending with the picture however the film ends, and closes the
// file before it reports the film as finished.
//
// The renderer never waits for the encoder: a frame is copied into a free slot of
// the film's own preallocated slots, or dropped (and counted for the film's report)
// when all of them are still queued. The audio thread only feeds the FIFO, which
// this thread empties.
class FilmWriter : private juce::Thread
{
public:
    // Told on the writer's thread when a film has ended: the path of its complete
    // file, or an empty path when nothing usable was written (no file is left then),
    // and how many of its frames were dropped because no slot was free.
    using FinishedCallback = std::function<void (const juce::String& path, int droppedFrames)>;
    using EncoderFactory = std::function<std::unique_ptr<FilmEncoder>()>;

    // A film's frame slots absorb the encoder's uneven pace (its first frames, a
    // busy moment) without making the renderer wait: as many as fit in the budget,
    // within these limits.
    static constexpr int minSlotsPerFilm = 3, maxSlotsPerFilm = 8;
    static constexpr size_t slotBudgetBytes = (size_t) 64 << 20;
    static int slotsFor (size_t frameBytes) noexcept;

    FilmWriter (FilmAudioFifo& audio, FinishedCallback onFinished, EncoderFactory makeEncoder = createFilmEncoder);
    // Ends a film that is still running at its last frame and waits until every
    // film is written.
    ~FilmWriter() override;

    // --- Renderer thread.
    // Starts a film with this format. Its audio is what the FIFO takes in from now
    // on. A film still running is ended first, one frame after its last frame.
    // False when the frame slots cannot be allocated: then no film runs.
    bool begin (const FilmFormat& format);
    // Offers the frame read back at filmTime seconds of the film clock (width x
    // height x 4 bytes, BGRA, bottom row first). False when no film runs or no
    // slot was free (the frame is dropped).
    bool offerFrame (const uint8_t* bgraBottomUp, double filmTime);
    // Ends the running film at filmTime seconds: what is queued is encoded, the
    // film is completed to that length and the file closed; then the finished
    // callback runs. Audio taken in by the FIFO until now belongs to this film, as
    // far as the picture lasts.
    void end (double filmTime);
    bool isFilming() const noexcept { return current != nullptr; }
    // True as soon as the running film is known to be lost (no encoder, its file
    // cannot be made, a write failed): nothing more of it can be written, so it
    // should end now. The failure is announced when it ends.
    bool filmFailed() const noexcept { return current != nullptr && current->failed.load(); }

    // Frames dropped over the writer's life: no slot was free, or a later frame
    // took the same tick.
    int droppedFrames() const noexcept { return dropped.load(); }

private:
    // A slot is free until the renderer has copied a frame into it; the writer frees
    // it again once it has taken the frame.
    enum SlotState
    {
        slotFree = 0,
        slotQueued = 1
    };

    struct Slot
    {
        juce::HeapBlock<uint8_t> pixels;
        double time = 0.0;
        uint64_t sequence = 0;
        std::atomic<int> state { slotFree };
    };

    struct Film
    {
        FilmFormat format;
        size_t frameBytes = 0;
        int64_t audioStart = 0;
        std::atomic<int64_t> audioEnd { -1 };
        std::atomic<double> endTime { 0.0 };
        std::atomic<bool> ended { false };
        std::array<Slot, maxSlotsPerFilm> slots;
        int slotCount = 0;  // the slots in use, the first ones
        uint64_t nextSequence = 1;  // renderer thread
        double lastFrameTime = 0.0; // renderer thread
        std::atomic<int> dropped { 0 };

        // Writer thread. The encoder holds the latest picture, not yet encoded, for
        // pictureTick: a later frame on the same tick replaces it. Audio beyond the
        // latest picture's tick is held back until a picture or the end covers it,
        // since a film may end with that picture.
        std::unique_ptr<FilmEncoder> encoder;
        bool opened = false, havePicture = false;
        std::atomic<bool> failed { false };  // read by the renderer too
        int64_t pictureTick = 0;
        int64_t audioWritten = 0;
        std::deque<float> heldAudio;  // interleaved, the frames after audioWritten
    };

    void run() override;
    void endFilm (Film& film, double filmTime);
    // Writer thread: one pass over the film being written; true when it is done.
    bool serviceFilm (Film& film);
    void openFilm (Film& film);
    void pumpAudio (Film& film);
    // Moves the film's audio from the FIFO into heldAudio up to frame upTo of the
    // FIFO's count, waiting a moment for late frames when asked.
    void takeAudio (Film& film, int64_t upTo, bool waitForLate);
    // Encodes held audio until the film has audioFrames of it.
    void writeHeldAudio (Film& film, int64_t audioFrames);
    void takeFrame (Film& film, Slot& slot);
    bool encodePicture (Film& film, int64_t tick);
    void finishFilm (Film& film);
    void fail (Film& film);
    void discardStaleAudio();
    void skipAudioTo (int64_t frame);

    FilmAudioFifo& fifo;
    FinishedCallback finished;
    EncoderFactory encoderFactory;

    std::shared_ptr<Film> current;  // renderer thread: the film frames go to

    juce::CriticalSection queueLock;  // guards queue; held only to hand over films
    std::deque<std::shared_ptr<Film>> queue;
    juce::WaitableEvent wakeUp;

    std::shared_ptr<Film> writing;  // writer thread
    std::vector<float> audioScratch;
    std::atomic<int> dropped { 0 };
};

} // namespace kavo
