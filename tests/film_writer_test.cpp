#include "engine/FilmAudioFifo.h"
#include "render/FilmEncoder.h"
#include "render/FilmFileName.h"
#include "render/FilmWriter.h"
#include "support/FilmProbe.h"
#include "support/TempFolder.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using kavo::FilmEncoder;
using kavo::FilmFormat;
using kavo::FilmWriter;
using kavo::test::TempFolder;

namespace
{
using Clock = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds (60);

// Waits until condition holds; false when it still fails after the patience.
template <typename Condition>
bool waitFor (Condition condition)
{
    const auto start = Clock::now();
    while (! condition())
    {
        if (Clock::now() - start > patience)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

constexpr int pictureWidth = 4, pictureHeight = 2;
constexpr size_t pictureBytes = (size_t) pictureWidth * pictureHeight * 4;

// Everything one fake encoder was asked to do.
struct EncoderLog
{
    FilmFormat format;
    std::vector<int> shown;          // the picture id of every encoded frame, in order
    std::vector<int64_t> ticks;      // the tick of every encoded frame
    std::vector<float> audio;        // interleaved
    bool closed = false, abandoned = false;
};

// What the fake encoders of a test do, and their logs, one per film.
struct EncoderScript
{
    bool opens = true;
    bool closes = true;
    bool writesAudio = true;
    int failAtCall = -1;  // the encodeFrame call (0 the first) that fails
    std::function<void()> whileEncoding;  // runs in every encodeFrame

    std::mutex lock;
    std::condition_variable released;
    bool holdPictures = false;  // setPicture waits while set
    std::vector<std::shared_ptr<EncoderLog>> logs;

    void hold (bool on)
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            holdPictures = on;
        }
        released.notify_all();
    }
};

// Pictures carry their id in the first byte.
class FakeEncoder : public FilmEncoder
{
public:
    explicit FakeEncoder (EncoderScript& s) : script (s), log (std::make_shared<EncoderLog>())
    {
        const std::lock_guard<std::mutex> l (script.lock);
        script.logs.push_back (log);
    }

    bool open (const FilmFormat& f) override
    {
        log->format = f;
        return script.opens;
    }
    bool setPicture (const uint8_t* pixels) override
    {
        std::unique_lock<std::mutex> l (script.lock);
        script.released.wait (l, [this] { return ! script.holdPictures; });
        current = pixels[0];
        return true;
    }
    bool encodeFrame (int64_t tick) override
    {
        log->shown.push_back (current);
        log->ticks.push_back (tick);
        if (script.whileEncoding)
            script.whileEncoding();
        return (int) log->ticks.size() - 1 != script.failAtCall;
    }
    bool writeAudio (const float* interleaved, int frames) override
    {
        log->audio.insert (log->audio.end(), interleaved, interleaved + 2 * frames);
        return script.writesAudio;
    }
    bool close() override
    {
        log->closed = true;
        return script.closes;
    }
    void abandon() override { log->abandoned = true; }

private:
    EncoderScript& script;
    std::shared_ptr<EncoderLog> log;
    int current = -1;
};

// A writer on fake encoders, collecting what it announces.
struct WriterBed
{
    WriterBed()
    {
        fifo.allocate (48000);
    }

    std::unique_ptr<FilmWriter> makeWriter (bool withEncoder = true)
    {
        return std::make_unique<FilmWriter> (
            fifo,
            [this] (const juce::String& path, int droppedFrames)
            {
                {
                    const std::lock_guard<std::mutex> l (lock);
                    announced.push_back (path);
                    announcedDropped.push_back (droppedFrames);
                }
                changed.notify_all();
            },
            withEncoder ? FilmWriter::EncoderFactory ([this] { return std::make_unique<FakeEncoder> (script); })
                        : FilmWriter::EncoderFactory ([] { return std::unique_ptr<FilmEncoder>(); }));
    }

    static FilmFormat format (const char* path)
    {
        FilmFormat f;
        f.path = path;
        f.width = pictureWidth;
        f.height = pictureHeight;
        f.framesPerSecond = 60;
        f.sampleRate = 48000.0;
        return f;
    }

    // Offers a picture, waiting for a free slot as long as the writer is busy.
    static bool offer (FilmWriter& writer, int id, double time)
    {
        std::vector<uint8_t> pixels (pictureBytes, 0);
        pixels[0] = (uint8_t) id;
        return waitFor ([&] { return writer.offerFrame (pixels.data(), time); });
    }

    bool waitForAnnouncements (size_t count)
    {
        std::unique_lock<std::mutex> l (lock);
        return changed.wait_for (l, patience, [&] { return announced.size() >= count; });
    }

    void pushAudio (int frames, float first)
    {
        std::vector<float> left ((size_t) frames), right ((size_t) frames);
        for (int i = 0; i < frames; ++i)
        {
            left[(size_t) i] = first + (float) i;
            right[(size_t) i] = -(first + (float) i);
        }
        ASSERT_EQ (fifo.push (left.data(), right.data(), frames), frames);
    }

    FilmAudioFifo fifo;
    EncoderScript script;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<juce::String> announced;
    std::vector<int> announcedDropped;
};

} // namespace

// --- Frame timing --------------------------------------------------------------

TEST (FilmWriter, FramesGoToTheirTicksOfTheFilmClockWithoutRepeats)
{
    struct Frame
    {
        int id;
        double ticks;  // film time in 1/60 s
    };
    struct Case
    {
        const char* name;
        std::vector<Frame> frames;
        double endTicks;
        std::vector<int> shown;       // picture id of each encoded frame
        std::vector<int64_t> ticks;   // and its tick
        int dropped;                  // frames never shown, as the film's report says
    };
    const Case cases[] = {
        { "one frame per tick", { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 } }, 4, { 0, 1, 2, 3 }, { 0, 1, 2, 3 }, 0 },
        { "half the rate leaves gaps, the last frame lasts to the end",
          { { 0, 0 }, { 1, 2 }, { 2, 4 } }, 6, { 0, 1, 2, 2 }, { 0, 2, 4, 5 }, 0 },
        { "irregular gaps round to the nearest tick",
          { { 0, 0 }, { 1, 3.4 }, { 2, 3.6 }, { 3, 10.2 } }, 11, { 0, 1, 2, 3 }, { 0, 3, 4, 10 }, 0 },
        { "two frames on one tick keep the later, the earlier is dropped",
          { { 0, 0 }, { 1, 0.95 }, { 2, 1.45 }, { 3, 2 } }, 3, { 0, 2, 3 }, { 0, 1, 2 }, 1 },
        { "a frame on the first frame's tick replaces it",
          { { 0, 0 }, { 1, 0.4 }, { 2, 1 } }, 2, { 1, 2 }, { 0, 1 }, 1 },
        { "the last of three frames on one tick is kept",
          { { 0, 0 }, { 1, 1 }, { 2, 1.2 }, { 3, 1.4 }, { 4, 2 } }, 3, { 0, 3, 4 }, { 0, 1, 2 }, 2 },
        { "a late first frame shows from the start", { { 0, 6 }, { 1, 9 } }, 12, { 0, 1, 1 }, { 0, 9, 11 }, 0 },
        { "an end within the last frame's tick still shows it", { { 0, 0 }, { 1, 1 } }, 1.2, { 0, 1 }, { 0, 1 }, 0 },
        { "a long end lasts on the last frame", { { 0, 0 } }, 3, { 0, 0 }, { 0, 2 }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WriterBed bed;
        auto writer = bed.makeWriter();
        ASSERT_TRUE (writer->begin (WriterBed::format ("/films/a.mp4")));
        for (const auto& f : c.frames)
            ASSERT_TRUE (WriterBed::offer (*writer, f.id, f.ticks / 60.0));
        writer->end (c.endTicks / 60.0);
        ASSERT_TRUE (bed.waitForAnnouncements (1));

        EXPECT_EQ (bed.announced[0], "/films/a.mp4");
        EXPECT_EQ (bed.announcedDropped[0], c.dropped);
        ASSERT_EQ (bed.script.logs.size(), 1u);
        const auto& log = *bed.script.logs[0];
        EXPECT_EQ (log.shown, c.shown);
        EXPECT_EQ (log.ticks, c.ticks);
        EXPECT_TRUE (log.closed);
        EXPECT_FALSE (log.abandoned);
    }
}

// --- Audio ---------------------------------------------------------------------

TEST (FilmWriter, AudioIsWhatCameInWhileTheFilmRanCompletedWithSilence)
{
    WriterBed bed;
    auto writer = bed.makeWriter();
    bed.pushAudio (100, 1000.0f);  // before the film: not its audio

    ASSERT_TRUE (writer->begin (WriterBed::format ("/films/a.mp4")));
    bed.pushAudio (480, 1.0f);
    ASSERT_TRUE (WriterBed::offer (*writer, 7, 0.0));
    writer->end (1.0 / 60.0);
    bed.pushAudio (50, 2000.0f);  // after the end: not its audio either
    ASSERT_TRUE (bed.waitForAnnouncements (1));

    // One film frame at 48 kHz is 800 audio frames: 480 that came in, then silence.
    const auto& audio = bed.script.logs[0]->audio;
    ASSERT_EQ (audio.size(), 1600u);
    for (int i = 0; i < 480; ++i)
    {
        ASSERT_EQ (audio[(size_t) (2 * i)], 1.0f + (float) i) << i;
        ASSERT_EQ (audio[(size_t) (2 * i + 1)], -(1.0f + (float) i)) << i;
    }
    for (size_t i = 960; i < audio.size(); ++i)
        ASSERT_EQ (audio[i], 0.0f) << i;
}

TEST (FilmWriter, AudioKeptBeforeTheFilmStartsNeverCrowdsOutItsSound)
{
    // The processor keeps audio as soon as a film is asked for, which may be long
    // before the renderer's first frame starts it: the writer empties the FIFO
    // while no film runs, so the film's own audio finds room.
    WriterBed bed;
    auto writer = bed.makeWriter();
    bed.pushAudio (bed.fifo.capacityFrames(), 5000.0f);
    waitFor ([&] { return bed.fifo.framesReady() == 0; });
    ASSERT_EQ (bed.fifo.framesReady(), 0);

    ASSERT_TRUE (writer->begin (WriterBed::format ("/films/a.mp4")));
    bed.pushAudio (800, 1.0f);
    ASSERT_TRUE (WriterBed::offer (*writer, 7, 0.0));
    writer->end (1.0 / 60.0);
    ASSERT_TRUE (bed.waitForAnnouncements (1));

    const auto& audio = bed.script.logs[0]->audio;
    ASSERT_EQ (audio.size(), 1600u);
    for (int i = 0; i < 800; ++i)
        ASSERT_EQ (audio[(size_t) (2 * i)], 1.0f + (float) i) << i;
}

TEST (FilmWriter, ABusyEncoderKeepsEverySecondOfSound)
{
    // The audio thread goes on while the encoder works: here 500 audio frames
    // arrive during each encoded frame, and the four seconds of frames bring in
    // more than twice what the FIFO holds.
    WriterBed bed;
    auto writer = bed.makeWriter();
    ASSERT_TRUE (writer->begin (WriterBed::format ("/films/a.mp4")));
    constexpr int perFrame = 500, frames = 240;
    std::vector<float> left (perFrame), right (perFrame);
    std::atomic<int64_t> pushed { 0 }, accepted { 0 };
    bed.script.whileEncoding = [&]
    {
        for (int i = 0; i < perFrame; ++i)
        {
            left[(size_t) i] = (float) (pushed.load() + i);
            right[(size_t) i] = -left[(size_t) i];
        }
        accepted += bed.fifo.push (left.data(), right.data(), perFrame);
        pushed += perFrame;
    };
    for (int i = 0; i < frames; ++i)
        ASSERT_TRUE (WriterBed::offer (*writer, i, i / 60.0));

    // Every frame but the last is encoded once the next one has come.
    waitFor ([&] { return pushed.load() >= (int64_t) perFrame * (frames - 1); });
    const int64_t during = pushed.load();
    writer->end (frames / 60.0);
    ASSERT_TRUE (bed.waitForAnnouncements (1));

    ASSERT_EQ (during, (int64_t) perFrame * (frames - 1));
    ASSERT_GT (during, 2 * (int64_t) bed.fifo.capacityFrames());
    EXPECT_EQ (accepted.load(), pushed.load());
    const auto& audio = bed.script.logs[0]->audio;
    ASSERT_GE ((int64_t) audio.size(), 2 * during);
    for (int64_t i = 0; i < during; ++i)
        ASSERT_EQ (audio[(size_t) (2 * i)], (float) i) << i;
}

TEST (FilmWriter, AFilmStartedAsTheLastEndsGetsItsOwnFileAndAudio)
{
    WriterBed bed;
    auto writer = bed.makeWriter();
    ASSERT_TRUE (writer->begin (WriterBed::format ("/films/a.mp4")));
    bed.pushAudio (300, 1.0f);
    ASSERT_TRUE (WriterBed::offer (*writer, 1, 0.0));

    // The second start ends the first film one frame after its last frame.
    ASSERT_TRUE (writer->begin (WriterBed::format ("/films/b.mp4")));
    bed.pushAudio (200, 5000.0f);
    ASSERT_TRUE (WriterBed::offer (*writer, 2, 0.0));
    writer->end (1.0 / 60.0);
    ASSERT_TRUE (bed.waitForAnnouncements (2));

    EXPECT_EQ (bed.announced, (std::vector<juce::String> { "/films/a.mp4", "/films/b.mp4" }));
    ASSERT_EQ (bed.script.logs.size(), 2u);
    const auto& a = *bed.script.logs[0];
    const auto& b = *bed.script.logs[1];
    EXPECT_EQ (a.shown, (std::vector<int> { 1 }));
    EXPECT_EQ (b.shown, (std::vector<int> { 2 }));
    ASSERT_EQ (a.audio.size(), 1600u);
    ASSERT_EQ (b.audio.size(), 1600u);
    EXPECT_EQ (a.audio[0], 1.0f);
    EXPECT_EQ (a.audio[2 * 299], 300.0f);
    EXPECT_EQ (a.audio[2 * 300], 0.0f);
    EXPECT_EQ (b.audio[0], 5000.0f);
    EXPECT_EQ (b.audio[2 * 199], 5199.0f);
    EXPECT_EQ (b.audio[2 * 200], 0.0f);
}

TEST (FilmWriter, AudioEndsWithThePictureHoweverTheFilmEnds)
{
    // Sound keeps coming after the last frame drawn (a busy renderer, or a window
    // that has gone) and the writer has taken it in before the film ends: the film
    // still ends its sound with its picture.
    enum class Ending
    {
        stop,      // F, or the timed end: at a film time
        nextFilm,  // a new film starts: one frame after the last frame
        closing    // the editor closes and the writer goes: one frame after the last frame
    };
    struct Case
    {
        const char* name;
        Ending ending;
    };
    const Case cases[] = {
        { "stopped at the end of the last frame's tick", Ending::stop },
        { "ended by the next film", Ending::nextFilm },
        { "ended by closing", Ending::closing },
    };

    // Frames on ticks 0 and 1, so two ticks of picture; six ticks of sound.
    constexpr int64_t audioPerTick = 800, pictureTicks = 2;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WriterBed bed;
        auto writer = bed.makeWriter();
        ASSERT_TRUE (writer->begin (WriterBed::format ("/films/a.mp4")));
        bed.pushAudio ((int) audioPerTick, 1.0f);
        ASSERT_TRUE (WriterBed::offer (*writer, 1, 0.0));
        ASSERT_TRUE (WriterBed::offer (*writer, 2, 1.0 / 60.0));
        bed.pushAudio (5 * (int) audioPerTick, 1.0f + audioPerTick);
        waitFor ([&] { return bed.fifo.framesReady() == 0; });
        ASSERT_EQ (bed.fifo.framesReady(), 0);

        switch (c.ending)
        {
            case Ending::stop: writer->end (2.0 / 60.0); break;
            case Ending::nextFilm: ASSERT_TRUE (writer->begin (WriterBed::format ("/films/b.mp4"))); break;
            case Ending::closing: writer.reset(); break;
        }
        ASSERT_TRUE (bed.waitForAnnouncements (1));
        EXPECT_EQ (bed.announced[0], "/films/a.mp4");

        const auto& log = *bed.script.logs[0];
        ASSERT_FALSE (log.ticks.empty());
        EXPECT_EQ (log.ticks.back() + 1, pictureTicks);
        ASSERT_EQ ((int64_t) log.audio.size(), 2 * pictureTicks * audioPerTick);
        for (int64_t i = 0; i < pictureTicks * audioPerTick; ++i)
            ASSERT_EQ (log.audio[(size_t) (2 * i)], 1.0f + (float) i) << i;
    }
}

// --- Failures ------------------------------------------------------------------

TEST (FilmWriter, AFilmThatCannotBeWrittenIsAnnouncedWithoutAPath)
{
    // A failure the writer meets while the film runs is known at once, so the film
    // can end there instead of running on unwritten; it is announced, once, when
    // the film ends.
    struct Case
    {
        const char* name;
        bool encoderExists, opens, closes, writesAudio;
        int failAtCall;
        int frames;  // offered, one per tick
        bool knownBeforeTheEnd;
        bool expectAbandoned;
    };
    const Case cases[] = {
        { "no encoder (built without FFmpeg)", false, true, true, true, -1, 1, true, false },
        { "the encoder cannot start", true, false, true, true, -1, 1, true, false },
        { "encoding fails midway", true, true, true, true, 1, 3, true, true },
        { "audio cannot be written (the disk is full)", true, true, true, false, -1, 1, true, true },
        { "no picture ever came", true, true, true, true, -1, 0, false, true },
        { "the file cannot be completed", true, true, false, true, -1, 1, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WriterBed bed;
        bed.script.opens = c.opens;
        bed.script.closes = c.closes;
        bed.script.writesAudio = c.writesAudio;
        bed.script.failAtCall = c.failAtCall;
        auto writer = bed.makeWriter (c.encoderExists);
        TempFolder temp;
        const juce::File claimed = kavo::reserveFilmFile (temp.folder, juce::Time::getCurrentTime(), true);
        ASSERT_TRUE (writer->begin (WriterBed::format (claimed.getFullPathName().toRawUTF8())));
        bed.pushAudio (800, 1.0f);
        for (int i = 0; i < c.frames; ++i)
            ASSERT_TRUE (WriterBed::offer (*writer, i, i / 60.0));

        if (c.knownBeforeTheEnd)
        {
            EXPECT_TRUE (waitFor ([&] { return writer->filmFailed(); }));
        }
        else
        {
            EXPECT_FALSE (writer->filmFailed());
        }

        writer->end (0.1);
        EXPECT_FALSE (writer->filmFailed());  // no film runs any more
        ASSERT_TRUE (bed.waitForAnnouncements (1));
        writer.reset();
        EXPECT_EQ (bed.announced, (std::vector<juce::String> { "" }));
        if (c.encoderExists)
        {
            ASSERT_EQ (bed.script.logs.size(), 1u);
            EXPECT_EQ (bed.script.logs[0]->abandoned, c.expectAbandoned);
        }
        else
        {
            // An encoder removes the file of a film that fails; without one the
            // writer gives up the file claimed for it.
            EXPECT_FALSE (claimed.exists());
        }
    }
}

TEST (FilmWriter, SlotsFillABudgetWithinTheirLimits)
{
    struct Case
    {
        const char* name;
        size_t frameBytes;
        int slots;
    };
    const Case cases[] = {
        { "tiny frames: the most", 32, FilmWriter::maxSlotsPerFilm },
        { "portrait 1080 x 1920", (size_t) 1080 * 1920 * 4, 8 },
        { "twice an 1100 x 680 window", (size_t) 2200 * 1360 * 4, 5 },
        { "3840 x 2160: the fewest", (size_t) 3840 * 2160 * 4, FilmWriter::minSlotsPerFilm },
    };
    for (const auto& c : cases)
        EXPECT_EQ (FilmWriter::slotsFor (c.frameBytes), c.slots) << c.name;
}

TEST (FilmWriter, AStuckEncoderDropsFramesWithoutRepeatsAndCountsThem)
{
    WriterBed bed;
    auto writer = bed.makeWriter();
    bed.script.hold (true);
    ASSERT_TRUE (writer->begin (WriterBed::format ("/films/a.mp4")));

    // The encoder is stuck on the first picture: the slots fill and every later
    // frame is dropped at once instead of waiting.
    const int slots = FilmWriter::slotsFor (pictureBytes);
    const int offered = slots + 4;
    std::vector<uint8_t> pixels (pictureBytes, 0);
    int accepted = 0;
    for (int i = 0; i < offered; ++i)
    {
        pixels[0] = (uint8_t) i;
        accepted += writer->offerFrame (pixels.data(), i / 60.0) ? 1 : 0;
    }
    EXPECT_EQ (accepted, slots);
    EXPECT_EQ (writer->droppedFrames(), offered - slots);

    // Once it moves again it encodes what it took, each frame once, the last one
    // lasting to the end; the film's report names the dropped frames.
    bed.script.hold (false);
    writer->end (offered / 60.0);
    ASSERT_TRUE (bed.waitForAnnouncements (1));
    std::vector<int> shown;
    std::vector<int64_t> ticks;
    for (int i = 0; i < slots; ++i)
    {
        shown.push_back (i);
        ticks.push_back (i);
    }
    shown.push_back (slots - 1);
    ticks.push_back (offered - 1);
    EXPECT_EQ (bed.script.logs[0]->shown, shown);
    EXPECT_EQ (bed.script.logs[0]->ticks, ticks);
    EXPECT_EQ (bed.announced[0], "/films/a.mp4");
    EXPECT_EQ (bed.announcedDropped[0], offered - slots);

    // The next film counts its own drops.
    ASSERT_TRUE (writer->begin (WriterBed::format ("/films/b.mp4")));
    ASSERT_TRUE (WriterBed::offer (*writer, 9, 0.0));
    writer->end (1.0 / 60.0);
    ASSERT_TRUE (bed.waitForAnnouncements (2));
    EXPECT_EQ (bed.announcedDropped[1], 0);
}

TEST (FilmWriter, ClosingTheWriterCompletesTheRunningFilm)
{
    WriterBed bed;
    {
        auto writer = bed.makeWriter();
        ASSERT_TRUE (writer->begin (WriterBed::format ("/films/a.mp4")));
        ASSERT_TRUE (WriterBed::offer (*writer, 4, 0.0));
        ASSERT_TRUE (WriterBed::offer (*writer, 5, 1.0 / 60.0));
    }
    ASSERT_EQ (bed.announced, (std::vector<juce::String> { "/films/a.mp4" }));
    EXPECT_EQ (bed.script.logs[0]->shown, (std::vector<int> { 4, 5 }));
}

// --- The FFmpeg encoder --------------------------------------------------------

namespace
{
// A picture in four quadrants, as the renderer reads it back: BGRA bytes with the
// bottom row first. Top left red, top right green, bottom left blue, bottom right white.
std::vector<uint8_t> quadrantPicture (int w, int h)
{
    std::vector<uint8_t> pixels ((size_t) w * (size_t) h * 4);
    for (int row = 0; row < h; ++row)
    {
        const int y = h - 1 - row;  // picture row, from the top
        for (int x = 0; x < w; ++x)
        {
            // { red, green, blue } by quadrant: [bottom][right].
            static constexpr uint8_t quadrants[2][2][3] = { { { 255, 0, 0 }, { 0, 255, 0 } },
                                                            { { 0, 0, 255 }, { 255, 255, 255 } } };
            const uint8_t* rgb = quadrants[y < h / 2 ? 0 : 1][x < w / 2 ? 0 : 1];
            uint8_t* p = pixels.data() + ((size_t) row * (size_t) w + (size_t) x) * 4;
            p[0] = rgb[2];
            p[1] = rgb[1];
            p[2] = rgb[0];
            p[3] = 255;
        }
    }
    return pixels;
}

// Encodes frames of one picture and a short tone through the real encoder.
bool encodeShortFilm (const FilmFormat& format, int frames)
{
    auto encoder = kavo::createFilmEncoder();
    if (encoder == nullptr || ! encoder->open (format))
        return false;
    const auto picture = quadrantPicture (format.width, format.height);
    if (! encoder->setPicture (picture.data()))
        return false;
    for (int i = 0; i < frames; ++i)
        if (! encoder->encodeFrame (i))
            return false;
    const int audioFrames = (int) std::lround (frames / 60.0 * format.sampleRate);
    std::vector<float> audio ((size_t) audioFrames * 2);
    for (int i = 0; i < audioFrames; ++i)
        audio[(size_t) (2 * i)] = audio[(size_t) (2 * i + 1)] = 0.3f * (float) std::sin (0.05 * i);
    return encoder->writeAudio (audio.data(), audioFrames) && encoder->close();
}
} // namespace

TEST (FfmpegFilmEncoder, PictureIsUprightInItsOwnColours)
{
    if (! kavo::test::filmProbeAvailable())
        GTEST_SKIP() << "built without FFmpeg";

    TempFolder temp;
    FilmFormat format = WriterBed::format ("");
    format.path = temp.folder.getChildFile ("quadrants.mp4").getFullPathName();
    format.width = 64;
    format.height = 48;
    ASSERT_TRUE (encodeShortFilm (format, 6));

    kavo::test::RgbPicture picture;
    ASSERT_TRUE (kavo::test::decodeFilmPicture (juce::File (format.path), 0, picture));
    ASSERT_EQ (picture.width, 64);
    ASSERT_EQ (picture.height, 48);
    struct Probe
    {
        const char* name;
        int x, y, r, g, b;
    };
    const Probe probes[] = {
        { "top left red", 16, 12, 255, 0, 0 },
        { "top right green", 48, 12, 0, 255, 0 },
        { "bottom left blue", 16, 36, 0, 0, 255 },
        { "bottom right white", 48, 36, 255, 255, 255 },
    };
    for (const auto& p : probes)
    {
        SCOPED_TRACE (p.name);
        EXPECT_NEAR (picture.at (p.x, p.y, 0), p.r, 24);
        EXPECT_NEAR (picture.at (p.x, p.y, 1), p.g, 24);
        EXPECT_NEAR (picture.at (p.x, p.y, 2), p.b, 24);
    }
}

TEST (FfmpegFilmEncoder, ContainerCodecsAndAudioRate)
{
    if (! kavo::test::filmProbeAvailable())
        GTEST_SKIP() << "built without FFmpeg";

    struct Case
    {
        const char* file;
        bool mp4;
        double processingRate;
        const char* brand;
        int audioRate;
    };
    const Case cases[] = {
        { "a.mp4", true, 48000.0, "isom", 48000 },
        { "b.mov", false, 44100.0, "qt  ", 44100 },
        { "c.mp4", true, 96000.0, "isom", 96000 },
        { "d.mp4", true, 192000.0, "isom", 48000 },  // beyond AAC: resampled
        { "e.mp4", true, 22050.0, "isom", 22050 },
    };

    TempFolder temp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        FilmFormat format = WriterBed::format ("");
        format.path = temp.folder.getChildFile (c.file).getFullPathName();
        format.width = 32;
        format.height = 16;
        format.mp4 = c.mp4;
        format.sampleRate = c.processingRate;
        ASSERT_TRUE (encodeShortFilm (format, 30));

        const auto probe = kavo::test::probeFilm (juce::File (format.path));
        ASSERT_TRUE (probe.opened);
        EXPECT_EQ (probe.majorBrand, c.brand);
        EXPECT_EQ (probe.videoCodec, "h264");
        EXPECT_EQ (probe.width, 32);
        EXPECT_EQ (probe.height, 16);
        EXPECT_EQ (probe.frameRateNum, 60);
        EXPECT_EQ (probe.frameRateDen, 1);
        EXPECT_EQ (probe.videoFrames, 30);
        EXPECT_EQ (probe.audioCodec, "aac");
        EXPECT_EQ (probe.sampleRate, c.audioRate);
        EXPECT_EQ (probe.channels, 2);
        EXPECT_NEAR (probe.durationSeconds, 0.5, 0.05);
        EXPECT_EQ (kavo::filmAudioRate (c.processingRate), c.audioRate);
    }
}

TEST (FfmpegFilmEncoder, FramesKeepTheirTicksAndTheContainerCarriesTheGaps)
{
    if (! kavo::test::filmProbeAvailable())
        GTEST_SKIP() << "built without FFmpeg";

    const std::vector<int64_t> ticks { 0, 1, 5, 6, 20, 21, 22, 45, 59 };
    TempFolder temp;
    for (const bool mp4 : { true, false })
    {
        SCOPED_TRACE (mp4 ? "mp4" : "mov");
        FilmFormat format = WriterBed::format ("");
        format.path = temp.folder.getChildFile (mp4 ? "gaps.mp4" : "gaps.mov").getFullPathName();
        format.width = 32;
        format.height = 16;
        format.mp4 = mp4;

        auto encoder = kavo::createFilmEncoder();
        ASSERT_TRUE (encoder->open (format));
        auto picture = quadrantPicture (format.width, format.height);
        for (const int64_t tick : ticks)
        {
            picture[0] = (uint8_t) tick;  // every frame a picture of its own
            ASSERT_TRUE (encoder->setPicture (picture.data()));
            ASSERT_TRUE (encoder->encodeFrame (tick));
        }
        std::vector<float> audio (48000 * 2, 0.1f);
        ASSERT_TRUE (encoder->writeAudio (audio.data(), 48000));
        ASSERT_TRUE (encoder->close());

        // One frame per tick given, at that tick, the last lasting one tick: the
        // picture lasts a second, as the sound does.
        const auto probe = kavo::test::probeFilm (juce::File (format.path));
        ASSERT_TRUE (probe.opened);
        EXPECT_EQ (probe.videoFrames, (int64_t) ticks.size());
        ASSERT_EQ (probe.videoTimes.size(), ticks.size());
        ASSERT_GT (probe.timeBaseNum, 0);
        for (size_t i = 0; i < ticks.size(); ++i)
            EXPECT_EQ (probe.videoTimes[i] * probe.timeBaseNum * 60, ticks[i] * probe.timeBaseDen) << i;
        EXPECT_NEAR (probe.videoSeconds, 1.0, 0.5 / 60.0);
        EXPECT_NEAR (probe.durationSeconds, 1.0, 0.03);
    }
}

TEST (FfmpegFilmEncoder, NeverWritesOverAFileOrLeavesAPartialOne)
{
    if (! kavo::test::filmProbeAvailable())
        GTEST_SKIP() << "built without FFmpeg";

    TempFolder temp;
    FilmFormat format = WriterBed::format ("");
    format.width = 32;
    format.height = 16;

    // An existing file is left exactly as it was.
    const juce::File existing = temp.folder.getChildFile ("taken.mp4");
    ASSERT_TRUE (existing.replaceWithText ("someone's film"));
    format.path = existing.getFullPathName();
    auto encoder = kavo::createFilmEncoder();
    EXPECT_FALSE (encoder->open (format));
    EXPECT_EQ (existing.loadFileAsString(), "someone's film");

    // A folder that does not exist: nothing is created.
    format.path = temp.folder.getChildFile ("missing").getChildFile ("a.mp4").getFullPathName();
    EXPECT_FALSE (kavo::createFilmEncoder()->open (format));
    EXPECT_FALSE (temp.folder.getChildFile ("missing").exists());

    // The empty file claimed for a film is the film's own: a film that cannot start
    // removes it.
    const juce::File claimed = kavo::reserveFilmFile (temp.folder, juce::Time::getCurrentTime(), true);
    format.path = claimed.getFullPathName();
    format.width = 1;
    EXPECT_FALSE (kavo::createFilmEncoder()->open (format));
    EXPECT_FALSE (claimed.exists());
    format.width = 32;

    // A film given up midway is removed.
    format.path = temp.folder.getChildFile ("given up.mp4").getFullPathName();
    encoder = kavo::createFilmEncoder();
    ASSERT_TRUE (encoder->open (format));
    const auto picture = quadrantPicture (32, 16);
    ASSERT_TRUE (encoder->setPicture (picture.data()));
    ASSERT_TRUE (encoder->encodeFrame (0));
    EXPECT_TRUE (juce::File (format.path).exists());
    encoder->abandon();
    EXPECT_FALSE (juce::File (format.path).exists());
}

// --- Two programs filming at once --------------------------------------------------

namespace
{
// In the processes that TwoProgramsStartingInOneSecondGetAFileEach starts: the file
// where the process tells which film file it claimed, named by the number of frames
// it films, so that each film can be told from the other. Its folder holds the
// films' folder "KAVO" and, once both processes have claimed, "go".
constexpr const char* claimRecordVariable = "KAVO_TEST_FILM_CLAIM_RECORD";

// Every film starts at this moment, so both claims fall in the same second.
const juce::Time claimedStart (2026, 2, 14, 21, 5, 9, 0, true);
} // namespace

TEST (FilmFileClaim, TwoProgramsStartingInOneSecondGetAFileEach)
{
    if (! kavo::test::filmProbeAvailable())
        GTEST_SKIP() << "built without FFmpeg";

    if (const char* recordPath = std::getenv (claimRecordVariable))
    {
        // One of the two programs: it claims its film's file, tells which, and films
        // once the other has claimed as well, so that both claims come before either
        // film is written.
        const juce::File record (recordPath);
        const juce::File film = kavo::reserveFilmFile (record.getSiblingFile ("KAVO"), claimedStart, true);
        ASSERT_NE (film, juce::File());
        ASSERT_TRUE (record.replaceWithText (film.getFullPathName()));
        ASSERT_TRUE (waitFor ([&] { return record.getSiblingFile ("go").exists(); }));
        FilmFormat format = WriterBed::format ("");
        format.path = film.getFullPathName();
        format.width = 32;
        format.height = 16;
        ASSERT_TRUE (encodeShortFilm (format, record.getFileName().getIntValue()));
        return;
    }

    TempFolder temp;
    const juce::File films = temp.folder.getChildFile ("KAVO");
    ASSERT_TRUE (films.createDirectory().wasOk());
    const std::string testName = kavo::test::TestProcess::currentTestName();
    const int frames[] = { 60, 90 };
    const juce::File records[] = { temp.folder.getChildFile (juce::String (frames[0])),
                                   temp.folder.getChildFile (juce::String (frames[1])) };
    const auto recordSetting = [] (const juce::File& record)
    { return std::vector<std::pair<std::string, std::string>> { { claimRecordVariable, record.getFullPathName().toStdString() } }; };
    kavo::test::TestProcess first (testName, recordSetting (records[0])), second (testName, recordSetting (records[1]));
    ASSERT_TRUE (first.started && second.started);
    ASSERT_TRUE (waitFor ([&] { return records[0].existsAsFile() && records[1].existsAsFile(); }))
        << "the programs did not both claim a file";
    ASSERT_TRUE (temp.folder.getChildFile ("go").create().wasOk());
    EXPECT_TRUE (first.succeeded());
    EXPECT_TRUE (second.succeeded());

    // Two files of their own, the second with the next counter, and both play.
    const juce::String claimed[] = { records[0].loadFileAsString(), records[1].loadFileAsString() };
    EXPECT_NE (claimed[0], claimed[1]);
    juce::StringArray names;
    for (const auto& file : films.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (file.getFileName());
    juce::StringArray expected (kavo::filmFileName (claimedStart, true, 1), kavo::filmFileName (claimedStart, true, 2));
    names.sort (false);
    expected.sort (false);
    EXPECT_EQ (names.joinIntoString (", "), expected.joinIntoString (", "));
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (claimed[i]);
        const juce::File film (claimed[i]);
        const auto probe = kavo::test::probeFilm (film);
        ASSERT_TRUE (probe.opened);
        EXPECT_EQ (probe.videoFrames, frames[i]);
        EXPECT_NEAR (probe.durationSeconds, frames[i] / 60.0, 0.05);
        kavo::test::RgbPicture last;
        EXPECT_TRUE (kavo::test::decodeFilmPicture (film, frames[i] - 1, last));
        std::vector<float> left, right;
        ASSERT_TRUE (kavo::test::decodeFilmAudio (film, left, right));
        EXPECT_NEAR ((double) left.size(), frames[i] * 800.0, 2048.0);
    }
}
