#include "render/FilmWriter.h"

#include "render/FilmFileName.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace kavo
{

namespace
{
constexpr int audioChunkFrames = 4096;
// How long the end of a film waits for audio frames that the FIFO has counted but
// not yet made visible (the audio thread is between two stores).
constexpr int lateAudioWaitMs = 200;
// Audio held back for a picture that does not come (a renderer that stopped
// drawing) is encoded all the same beyond this many seconds, so it stays bounded.
constexpr double maxHeldAudioSeconds = 60.0;

int64_t frameIndexAt (double seconds, int framesPerSecond) noexcept
{
    if (! (seconds > 0.0))
        return 0;
    return (int64_t) std::llround (seconds * framesPerSecond);
}

// Audio frames that last as long as this many ticks of the film's picture.
int64_t audioFramesFor (const FilmFormat& format, int64_t ticks) noexcept
{
    return (int64_t) std::llround ((double) ticks / format.framesPerSecond * format.sampleRate);
}
} // namespace

FilmWriter::FilmWriter (FilmAudioFifo& audio, FinishedCallback onFinished, EncoderFactory makeEncoder)
    : juce::Thread ("KAVO film writer"),
      fifo (audio),
      finished (std::move (onFinished)),
      encoderFactory (std::move (makeEncoder))
{
    // The processor keeps audio as soon as a film is asked for, maybe long before
    // the renderer starts it; the thread empties the FIFO meanwhile so that the
    // film's own audio finds room.
    audioScratch.assign ((size_t) audioChunkFrames * 2, 0.0f);
    startThread();
}

FilmWriter::~FilmWriter()
{
    if (current != nullptr)
    {
        endFilm (*current, current->lastFrameTime + 1.0 / std::max (current->format.framesPerSecond, 1));
        current.reset();
    }
    signalThreadShouldExit();
    wakeUp.signal();
    waitForThreadToExit (-1);
}

int FilmWriter::slotsFor (size_t frameBytes) noexcept
{
    const size_t fitting = frameBytes > 0 ? slotBudgetBytes / frameBytes : (size_t) maxSlotsPerFilm;
    return (int) std::clamp<size_t> (fitting, minSlotsPerFilm, maxSlotsPerFilm);
}

// --- Renderer thread ---------------------------------------------------------

bool FilmWriter::begin (const FilmFormat& format)
{
    if (current != nullptr)
        end (current->lastFrameTime + 1.0 / std::max (current->format.framesPerSecond, 1));

    if (format.width <= 0 || format.height <= 0 || format.framesPerSecond <= 0)
        return false;

    auto film = std::make_shared<Film>();
    film->format = format;
    film->frameBytes = (size_t) format.width * (size_t) format.height * 4;
    film->slotCount = slotsFor (film->frameBytes);
    for (int i = 0; i < film->slotCount; ++i)
    {
        film->slots[(size_t) i].pixels.malloc (film->frameBytes);
        if (film->slots[(size_t) i].pixels == nullptr)
            return false;
    }


    {
        // The FIFO's count is read under the lock that the writer takes before it
        // drops audio that no film wants, so it never drops this film's first frames.
        const juce::ScopedLock lock (queueLock);
        film->audioStart = fifo.framesPushed();
        queue.push_back (film);
    }
    current = std::move (film);
    wakeUp.signal();
    return true;
}

bool FilmWriter::offerFrame (const uint8_t* bgraBottomUp, double filmTime)
{
    if (current == nullptr || bgraBottomUp == nullptr)
        return false;

    Film& film = *current;
    for (int i = 0; i < film.slotCount; ++i)
    {
        Slot& slot = film.slots[(size_t) i];
        if (slot.state.load (std::memory_order_acquire) != slotFree)
            continue;
        std::memcpy (slot.pixels.get(), bgraBottomUp, film.frameBytes);
        slot.time = filmTime;
        slot.sequence = film.nextSequence++;
        slot.state.store (slotQueued, std::memory_order_release);
        film.lastFrameTime = filmTime;
        wakeUp.signal();
        return true;
    }

    film.dropped.fetch_add (1);
    dropped.fetch_add (1);
    return false;
}

void FilmWriter::end (double filmTime)
{
    if (current == nullptr)
        return;
    endFilm (*current, filmTime);
    current.reset();
}

void FilmWriter::endFilm (Film& film, double filmTime)
{
    film.endTime.store (filmTime);
    film.audioEnd.store (fifo.framesPushed());
    film.ended.store (true, std::memory_order_release);
    wakeUp.signal();
}

// --- Writer thread -----------------------------------------------------------

void FilmWriter::run()
{
    for (;;)
    {
        if (writing == nullptr)
        {
            const juce::ScopedLock lock (queueLock);
            if (! queue.empty())
            {
                writing = queue.front();
                queue.pop_front();
            }
        }

        if (writing != nullptr)
        {
            if (serviceFilm (*writing))
                writing.reset();
            else
                wakeUp.wait (5);
            continue;
        }

        if (threadShouldExit())
            return;
        discardStaleAudio();
        wakeUp.wait (50);
    }
}

bool FilmWriter::serviceFilm (Film& film)
{
    if (! film.opened)
    {
        skipAudioTo (film.audioStart);
        openFilm (film);
    }

    // Every frame queued before the end was announced is visible once it is seen.
    const bool ended = film.ended.load (std::memory_order_acquire);

    for (;;)
    {
        Slot* oldest = nullptr;
        for (int i = 0; i < film.slotCount; ++i)
        {
            Slot& slot = film.slots[(size_t) i];
            if (slot.state.load (std::memory_order_acquire) == slotQueued
                && (oldest == nullptr || slot.sequence < oldest->sequence))
                oldest = &slot;
        }
        if (oldest == nullptr)
            break;
        takeFrame (film, *oldest);
        oldest->state.store (slotFree, std::memory_order_release);
        pumpAudio (film);
    }

    if (! ended)
    {
        pumpAudio (film);
        return false;
    }

    finishFilm (film);
    return true;
}

void FilmWriter::openFilm (Film& film)
{
    film.opened = true;
    film.encoder = encoderFactory ? encoderFactory() : nullptr;
    // The file claimed for the film goes with a film that fails: an encoder removes
    // it itself, and without one it is removed here.
    if (film.encoder == nullptr)
        releaseFilmFile (film.format.path);
    if (film.encoder == nullptr || ! film.encoder->open (film.format))
    {
        film.encoder.reset();
        film.failed = true;
    }
}

void FilmWriter::skipAudioTo (int64_t frame)
{
    while (fifo.framesTaken() < frame)
    {
        const int64_t behind = frame - fifo.framesTaken();
        if (fifo.skip ((int) std::min<int64_t> (behind, INT_MAX)) == 0)
            break;
    }
}

void FilmWriter::discardStaleAudio()
{
    int64_t pushed = 0;
    {
        const juce::ScopedLock lock (queueLock);
        if (! queue.empty())
            return;
        pushed = fifo.framesPushed();
    }
    skipAudioTo (pushed);
}

void FilmWriter::pumpAudio (Film& film)
{
    const int64_t end = film.audioEnd.load();
    takeAudio (film, end >= 0 ? end : INT64_MAX, false);

    // Audio is encoded as far as the latest picture lasts at least, its own tick.
    const int64_t covered = film.havePicture ? audioFramesFor (film.format, film.pictureTick + 1) : 0;
    const int64_t held = (int64_t) film.heldAudio.size() / 2;
    const int64_t beyondBound = film.audioWritten + held - (int64_t) (maxHeldAudioSeconds * film.format.sampleRate);
    writeHeldAudio (film, std::max (covered, beyondBound));
}

void FilmWriter::takeAudio (Film& film, int64_t upTo, bool waitForLate)
{
    skipAudioTo (film.audioStart);
    if (fifo.framesTaken() < film.audioStart)
        return;

    const double waitUntil = juce::Time::getMillisecondCounterHiRes() + lateAudioWaitMs;
    for (;;)
    {
        const int64_t wanted = upTo - fifo.framesTaken();
        if (wanted <= 0)
            return;

        const int n = fifo.pop (audioScratch.data(), (int) std::min<int64_t> (wanted, audioChunkFrames));
        if (n == 0)
        {
            if (! waitForLate || juce::Time::getMillisecondCounterHiRes() > waitUntil)
                return;
            juce::Thread::sleep (1);
            continue;
        }

        if (! film.failed)
            film.heldAudio.insert (film.heldAudio.end(), audioScratch.begin(), audioScratch.begin() + 2 * n);
    }
}

void FilmWriter::writeHeldAudio (Film& film, int64_t audioFrames)
{
    while (! film.failed && film.audioWritten < audioFrames && ! film.heldAudio.empty())
    {
        const int n = (int) std::min<int64_t> ({ audioFrames - film.audioWritten,
                                                 (int64_t) film.heldAudio.size() / 2, audioChunkFrames });
        const auto taken = film.heldAudio.begin() + 2 * n;
        std::copy (film.heldAudio.begin(), taken, audioScratch.begin());
        film.heldAudio.erase (film.heldAudio.begin(), taken);
        if (! film.encoder->writeAudio (audioScratch.data(), n))
            fail (film);
        film.audioWritten += n;
    }
}

void FilmWriter::takeFrame (Film& film, Slot& slot)
{
    if (film.failed)
        return;

    // The first picture starts the film; each later one waits for its own tick, and
    // the picture before it is encoded once it is known to be the last of its tick.
    const int64_t tick = film.havePicture
                             ? std::max (frameIndexAt (slot.time, film.format.framesPerSecond), film.pictureTick)
                             : 0;
    if (film.havePicture && tick > film.pictureTick && ! encodePicture (film, film.pictureTick))
        return;
    // A picture replaced on its tick is never seen: it counts as dropped.
    if (film.havePicture && tick == film.pictureTick)
    {
        film.dropped.fetch_add (1);
        dropped.fetch_add (1);
    }

    if (! film.encoder->setPicture (slot.pixels.get()))
    {
        fail (film);
        return;
    }
    film.havePicture = true;
    film.pictureTick = tick;
}

bool FilmWriter::encodePicture (Film& film, int64_t tick)
{
    if (film.encoder->encodeFrame (tick))
        return true;
    fail (film);
    return false;
}

void FilmWriter::finishFilm (Film& film)
{
    // A film without a single picture is no film.
    if (! film.failed && ! film.havePicture)
        fail (film);

    if (! film.failed)
    {
        // The last picture lasts until the end: it is encoded once more on the
        // film's last tick when that lies later.
        const int fps = film.format.framesPerSecond;
        const int64_t total = std::max (frameIndexAt (film.endTime.load(), fps), film.pictureTick + 1);
        if (encodePicture (film, film.pictureTick) && total - 1 > film.pictureTick)
            encodePicture (film, total - 1);

        // The audio ends with the picture: what came in after it (a film ended one
        // frame after its last frame, long after that frame was drawn) is not the
        // film's. Silence completes audio that stopped early (no audio, or a host
        // that stopped processing), so both streams last as long as the film.
        const int64_t audioFrames = audioFramesFor (film.format, total);
        takeAudio (film, std::min (film.audioEnd.load(), film.audioStart + audioFrames), true);
        writeHeldAudio (film, audioFrames);
        std::fill (audioScratch.begin(), audioScratch.end(), 0.0f);
        while (! film.failed && film.audioWritten < audioFrames)
        {
            const int n = (int) std::min<int64_t> (audioFrames - film.audioWritten, audioChunkFrames);
            if (! film.encoder->writeAudio (audioScratch.data(), n))
                fail (film);
            film.audioWritten += n;
        }

        if (! film.failed && ! film.encoder->close())
            film.failed = true;
    }

    film.encoder.reset();
    film.heldAudio.clear();
    if (finished)
        finished (film.failed ? juce::String() : film.format.path, film.dropped.load());
}

void FilmWriter::fail (Film& film)
{
    if (film.failed)
        return;
    film.failed = true;
    if (film.encoder != nullptr)
        film.encoder->abandon();
}

} // namespace kavo
