// A film made the way a user makes one: the real processor fed at real-time pace,
// the real editor with its canvas on screen (Xvfb), KAVO_FILM asking for three
// seconds, a home folder of its own. The film must land in the Videos folder that
// the user's XDG settings name, hold H.264 at the chosen size with its frames on
// ticks of 1/60 s and AAC stereo at the processor's rate for three seconds, carry
// the input audio without gaps, and the editor must report it as saved.

#include "editor/KavoEditor.h"
#include "engine/KavoProcessor.h"
#include "support/FilmProbe.h"
#include "support/GlTestHarness.h"
#include "support/MessageLoop.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"
#include "tools/common/HeadlessDisplay.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <memory>
#include <thread>
#include <vector>

using kavo::test::ScopedEnvironment;
using kavo::test::TempFolder;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double filmSeconds = 3.0;
constexpr double maxFrameOverrun = 1.0;

// AddressSanitizer slows the drawing of the tiles many times over: there a smaller
// film (twice the 520 x 320 window) keeps the frames coming; the full portrait
// size runs in the other builds.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* sizeMode = "7";
constexpr int filmWidth = 1040, filmHeight = 640;
#else
constexpr const char* sizeMode = "1";
constexpr int filmWidth = 1080, filmHeight = 1920;
#endif

// Noise below a few kHz, different on each side: it has a single best match at any
// lag, and AAC keeps it nearly unchanged.
std::vector<float> lowNoise (int length, uint32_t seed)
{
    std::vector<float> out ((size_t) length);
    uint32_t s = seed;
    float a = 0.0f, b = 0.0f;
    for (auto& v : out)
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        const float white = (float) ((s / 4294967295.0) * 2.0 - 1.0);
        a += 0.35f * (white - a);
        b += 0.35f * (a - b);
        v = 0.6f * b;
    }
    return out;
}

// Prepares the processor and plays the input, 200 seconds of noise, into it in
// blocks at real-time pace, as a device would.
class Feeder : private juce::Thread
{
public:
    explicit Feeder (KavoProcessor& p) : juce::Thread ("feeder"), processor (p)
    {
        processor.prepareToPlay (rate, blockSize);
        startThread();
    }
    ~Feeder() override { stopThread (5000); }

    int framesPlayed() const noexcept { return played.load(); }

    static constexpr int inputLength = (int) (rate * 200);
    const std::vector<float> left = lowNoise (inputLength, 0x1234567u);
    const std::vector<float> right = lowNoise (inputLength, 0x7654321u);

private:
    void run() override
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        const double start = juce::Time::getMillisecondCounterHiRes();
        for (size_t at = 0; ! threadShouldExit() && at + blockSize <= left.size(); at += blockSize)
        {
            block.copyFrom (0, 0, left.data() + at, blockSize);
            block.copyFrom (1, 0, right.data() + at, blockSize);
            processor.processBlock (block, midi);
            played.store ((int) (at + blockSize));
            const double due = start + (double) (at + blockSize) / rate * 1000.0;
            const double wait = due - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                juce::Thread::sleep ((int) wait);
        }
    }

    KavoProcessor& processor;
    std::atomic<int> played { 0 };
};

// The lag within the first signalLength samples at which segment matches signal
// best, by cross-correlation through FFTs.
int bestLag (const std::vector<float>& signal, int signalLength, const float* segment, int segmentLength)
{
    int order = 1;
    while ((1 << order) < signalLength + segmentLength)
        ++order;
    const int n = 1 << order;
    juce::dsp::FFT fft (order);
    using Complex = juce::dsp::Complex<float>;
    std::vector<Complex> a ((size_t) n), b ((size_t) n), fa ((size_t) n), fb ((size_t) n);
    for (int i = 0; i < signalLength; ++i)
        a[(size_t) i] = signal[(size_t) i];
    for (int i = 0; i < segmentLength; ++i)
        b[(size_t) i] = segment[i];
    fft.perform (a.data(), fa.data(), false);
    fft.perform (b.data(), fb.data(), false);
    for (int i = 0; i < n; ++i)
        fa[(size_t) i] *= std::conj (fb[(size_t) i]);
    fft.perform (fa.data(), a.data(), true);
    int best = 0;
    for (int lag = 1; lag + segmentLength <= signalLength; ++lag)
        if (a[(size_t) lag].real() > a[(size_t) best].real())
            best = lag;
    return best;
}

// Normalised correlation of segment with signal from lag on.
double correlation (const std::vector<float>& signal, int lag, const float* segment, int segmentLength)
{
    double sab = 0, saa = 0, sbb = 0;
    for (int i = 0; i < segmentLength; ++i)
    {
        const double x = signal[(size_t) (lag + i)], y = segment[i];
        sab += x * y;
        saa += x * x;
        sbb += y * y;
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt (saa * sbb) : 0.0;
}

// A home of its own whose XDG settings name the Videos folder (videosEntry, as
// user-dirs.dirs writes it), and the start-up environment of a film: KAVO_FILM
// (nullptr for none), the film size mode and the tiles 4 and 100.
struct FilmHome
{
    FilmHome (const char* videosEntry, const char* secondsToFilm)
    {
        EXPECT_TRUE (home.createDirectory().wasOk());
        EXPECT_TRUE (config.createDirectory().wasOk());
        EXPECT_TRUE (config.getChildFile ("user-dirs.dirs")
                         .replaceWithText (juce::String ("XDG_VIDEOS_DIR=\"") + videosEntry + "\"\n"));
        environment.set ("HOME", home.getFullPathName().toRawUTF8());
        environment.set ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8());
        environment.set ("KAVO_FILM", secondsToFilm);
        environment.set ("KAVO_FILM_SIZE", sizeMode);
        environment.set ("KAVO_FILM_MOV", nullptr);
        environment.set ("KAVO_TILES", "4,100");
        environment.set ("KAVO_LAYOUT", nullptr);
        environment.set ("KAVO_PALETTE", nullptr);
        environment.set ("KAVO_AUDITION", nullptr);
    }

    TempFolder temp;
    const juce::File home = temp.folder.getChildFile ("home");
    const juce::File config = temp.folder.getChildFile ("config");
    ScopedEnvironment environment;
};

// The tests of this file run editors on screen, with X errors that are not fatal.
class FilmEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs a display";
        ASSERT_TRUE (atoms.connected());
        kavo::test::ignoreX11Errors();
    }

    kavo::dev::WindowManagerAtoms atoms;
};

// The editor on processor in a window of its own, on screen.
std::unique_ptr<KavoEditor> openEditorWindow (KavoProcessor& processor)
{
    auto editor = std::make_unique<KavoEditor> (processor);
    editor->setSize (520, 320);
    editor->addToDesktop (0);
    editor->setVisible (true);
    return editor;
}
} // namespace

TEST_F (FilmEndToEnd, ThreeSecondsFromTheEditorWithPictureAndSound)
{
    if (! kavo::test::filmProbeAvailable())
        GTEST_SKIP() << "built without FFmpeg: no film is written";

    // A home of its own whose XDG settings name the Videos folder "Films".
    const FilmHome filmHome ("$HOME/Films", "3");
    const juce::File& home = filmHome.home;


    KavoProcessor processor;
    Feeder feeder (processor);
    auto editor = openEditorWindow (processor);

    // The editor reports the film once the writer has closed it.
    kavo::test::deliverMessagesUntil ([&]
    {
        kavo::dev::keepGlDriversLoaded();
        return editor->statusText.startsWith ("saved ") || editor->statusText == "film failed, try again";
    }, std::chrono::seconds (180));
    const juce::String status = editor->statusText;
    editor = nullptr;
    const int played = feeder.framesPlayed();

    const juce::Array<juce::File> films = home.getChildFile ("Films/KAVO").findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (films.size(), 1);
    const juce::File film = films[0];
    // The report may name frames dropped on a busy machine.
    EXPECT_TRUE (status == "saved " + film.getFileName() || status.startsWith ("saved " + film.getFileName() + ", "))
        << status;
    EXPECT_TRUE (film.getFileName().startsWith ("KAVO "));
    EXPECT_EQ (film.getFileExtension(), ".mp4");

    const auto probe = kavo::test::probeFilm (film);
    ASSERT_TRUE (probe.opened);
    EXPECT_EQ (probe.videoCodec, "h264");
    EXPECT_EQ (probe.width, filmWidth);
    EXPECT_EQ (probe.height, filmHeight);
    EXPECT_EQ (probe.audioCodec, "aac");
    EXPECT_EQ (probe.sampleRate, 48000);
    EXPECT_EQ (probe.channels, 2);
    // The film ends at the first frame drawn once its time is up: on a busy
    // machine that frame comes late, so it may run longer by one slow frame.
    EXPECT_GT (probe.durationSeconds, filmSeconds - 0.1);
    EXPECT_LT (probe.durationSeconds, filmSeconds + maxFrameOverrun);

    // Each drawn frame sits on its own tick of 1/60 s from the start, and the last
    // one lasts to the end: at most one frame per tick, none repeated in between.
    ASSERT_GT (probe.timeBaseNum, 0);
    ASSERT_GE (probe.videoTimes.size(), 2u);
    EXPECT_EQ (probe.videoTimes.front(), 0);
    for (size_t i = 0; i < probe.videoTimes.size(); ++i)
    {
        EXPECT_EQ (probe.videoTimes[i] * probe.timeBaseNum * 60 % probe.timeBaseDen, 0) << i;
        if (i > 0)
        {
            EXPECT_GT (probe.videoTimes[i], probe.videoTimes[i - 1]) << i;
        }
    }
    const double lastFrame = (double) probe.videoTimes.back() * probe.timeBaseNum / probe.timeBaseDen;
    EXPECT_NEAR (lastFrame + 1.0 / 60.0, probe.videoSeconds, 0.5 / 60.0);
    EXPECT_NEAR (probe.videoSeconds, probe.durationSeconds, 1.5 / 60.0);

    // The film's audio is the input, each side its own, without a gap: a stretch
    // near the start and one two seconds later match the input two seconds apart.
    std::vector<float> filmLeft, filmRight;
    ASSERT_TRUE (kavo::test::decodeFilmAudio (film, filmLeft, filmRight));
    constexpr int segment = 16384;
    const int early = (int) (0.4 * rate), late = early + (int) (2.0 * rate);
    ASSERT_GT ((int) filmLeft.size(), late + segment);
    const int lagEarly = bestLag (feeder.left, played, filmLeft.data() + early, segment);
    const int lagLate = bestLag (feeder.left, played, filmLeft.data() + late, segment);
    EXPECT_EQ (lagLate - lagEarly, late - early);
    EXPECT_GT (correlation (feeder.left, lagEarly, filmLeft.data() + early, segment), 0.95);
    EXPECT_GT (correlation (feeder.left, lagLate, filmLeft.data() + late, segment), 0.95);
    EXPECT_GT (correlation (feeder.right, lagEarly, filmRight.data() + early, segment), 0.95);
    EXPECT_LT (std::abs (correlation (feeder.right, lagEarly, filmLeft.data() + early, segment)), 0.2);
}

TEST_F (FilmEndToEnd, AFilmThatCannotBeWrittenFailsWithoutASecondF)
{

    // The Videos folder lies inside a file: no folder for films can be made.
    const FilmHome filmHome ("$HOME/blocker/Films", nullptr);
    ASSERT_TRUE (filmHome.home.getChildFile ("blocker").replaceWithText ("a file where the folder would go"));

    KavoProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    auto editor = openEditorWindow (processor);

    // The renderer runs once it has taken over the tile list.
    const std::vector<int> tiles { 4, 100 };
    ASSERT_TRUE (kavo::test::deliverMessagesUntil ([&]
    {
        kavo::dev::keepGlDriversLoaded();
        return editor->canvas.pullLiveTiles() == tiles;
    }, std::chrono::seconds (120)));

    // F asks for a film, and nothing more is done: the film fails and ends on its
    // own. Then the next F starts a new film, which fails the same way.
    for (const char* press : { "the first F", "the next F" })
    {
        SCOPED_TRACE (press);
        editor->showStatus ({}, 0.0);
        ASSERT_TRUE (editor->keyPressed (juce::KeyPress ('f', {}, 'f')));
        editor->keyStateChanged (false);  // the key's release
        EXPECT_TRUE (processor.filming.load());
        EXPECT_TRUE (processor.filmStartRequest.load());

        EXPECT_TRUE (kavo::test::deliverMessagesUntil ([&]
        {
            kavo::dev::keepGlDriversLoaded();
            return editor->statusText == "film failed, try again";
        }, std::chrono::seconds (120)));

        // The film has ended all through: no audio kept for it, nothing asked for.
        EXPECT_TRUE (kavo::test::deliverMessagesUntil ([&]
        {
            return ! (processor.filming.load() || processor.filmStartRequest.load() || processor.filmStopRequest.load());
        }, std::chrono::seconds (60)));
        EXPECT_FALSE (editor->showingFilm);
    }
    editor = nullptr;
    EXPECT_TRUE (filmHome.home.getChildFile ("blocker").existsAsFile());
}

TEST_F (FilmEndToEnd, AFilmClosedEarlyEndsItsSoundWithItsPicture)
{
    if (! kavo::test::filmProbeAvailable())
        GTEST_SKIP() << "built without FFmpeg: no film is written";

    const FilmHome filmHome ("$HOME/Films", "60");

    KavoProcessor processor;
    Feeder feeder (processor);
    auto editor = openEditorWindow (processor);

    // Half a second of film once the renderer has started it.
    const int halfSecond = (int) (rate / 2);
    ASSERT_TRUE (kavo::test::deliverMessagesUntil ([&]
    {
        kavo::dev::keepGlDriversLoaded();
        return ! processor.filmStartRequest.load();
    }, std::chrono::seconds (120)));
    const int started = feeder.framesPlayed();
    ASSERT_TRUE (kavo::test::deliverMessagesUntil ([&]
    {
        kavo::dev::keepGlDriversLoaded();
        return feeder.framesPlayed() > started + halfSecond;
    }, std::chrono::seconds (60)));

    // The window goes first, so no frame is drawn for the last half second of
    // sound the film keeps; then the editor closes, long before the film's time.
    editor->setVisible (false);
    const int hidden = feeder.framesPlayed();
    ASSERT_TRUE (kavo::test::deliverMessagesUntil ([&] { return feeder.framesPlayed() > hidden + halfSecond; },
                                                   std::chrono::seconds (60)));
    editor = nullptr;

    const juce::Array<juce::File> films =
        filmHome.home.getChildFile ("Films/KAVO").findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (films.size(), 1);
    const auto probe = kavo::test::probeFilm (films[0]);
    ASSERT_TRUE (probe.opened);
    EXPECT_GT (probe.videoSeconds, 0.0);
    EXPECT_NEAR (probe.audioSeconds, probe.videoSeconds, 1.0 / 60.0);
}
