// What filming costs. On the OpenGL context at hand (Mesa llvmpipe under Xvfb):
// the whole frame of an 1100 x 680 editor window through renderOpenGL without a
// film (the reference, measured in the same run) and with a 1080 x 1920 film
// running, with the film frame's parts (tiles at film size, read-back, copy into
// the writer's slot, letterboxed window); the writer encodes on its own threads
// meanwhile, as it does in use. Then the H.264 and AAC encoder alone on real film
// frames at 1080 x 1920 for several speed presets, as a multiple of real time.
// Last, films of a few seconds on the real clock, idle (the reference) and with two
// busy threads per core started by the benchmark: how many of the frames the
// renderer drew reach the file, and the longest stretch of one picture in the file
// against the longest gap between drawn frames.
// Goals: the window keeps at least two thirds of its frame rate while filming, the
// writer keeps up with 60 frames per second, and every drawn frame reaches the file
// while the encoder keeps up with the drawn rate (no picture stands longer than the
// renderer left it).
//
// Needs an X server with GLX (DISPLAY); prints a note and exits 0 without one.

#include "engine/KavoProcessor.h"
#include "render/Canvas.h"
#include "render/FilmEncoder.h"
#include "support/FilmProbe.h"
#include "tools/common/CanvasBench.h"
#include "tools/common/DemoLoop.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace
{

using namespace juce::gl;

constexpr int windowWidth = 1100, windowHeight = 680;
constexpr int filmWidth = 1080, filmHeight = 1920;
constexpr int fps = 60;
constexpr int warmUpFrames = 20;
constexpr int measuredFrames = 120;
constexpr int encodedFrames = 240;
constexpr double realTimeFilmSeconds = 4.0;
constexpr double rate = kavo::dev::demoLoopSampleRate;
// A 2 x 3 mix of visuals and meters that exist, as a user would film them.
constexpr int shape = 12;
const std::vector<int> tiles { 4, 30, 100, 0, 33, 101 };

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// A film made on the real clock, as a user makes one.
struct RealTimeFilm
{
    bool written = false;
    int drawn = 0;             // frames read back and offered to the writer
    int drawnTicks = 0;        // their distinct ticks of 1/60 s (the writer keeps one per tick)
    int inFile = 0;            // of those ticks, the ones that have a frame in the file
    int dropped = 0;           // as the film's report names them
    double seconds = 0.0;      // the film's length
    double longestGap = 0.0;   // between drawn frames (and from the last one to the end)
    double longestStill = 0.0; // of one picture in the file

    double share() const { return drawnTicks > 0 ? (double) inFile / drawnTicks : 0.0; }
    double drawnRate() const { return seconds > 0.0 ? drawn / seconds : 0.0; }
};

// Threads that keep the processors busy for as long as it lives.
class BusyLoad
{
public:
    explicit BusyLoad (int threads)
    {
        for (int i = 0; i < threads; ++i)
            workers.emplace_back ([this]
            {
                volatile double x = 1.0;
                while (! stop.load (std::memory_order_relaxed))
                    for (int k = 0; k < 10000; ++k)
                        x = x * 1.0000001 + 1e-9;
            });
    }
    ~BusyLoad()
    {
        stop.store (true);
        for (auto& w : workers)
            w.join();
    }

private:
    std::atomic<bool> stop { false };
    std::vector<std::thread> workers;
};

struct FilmFrameCost
{
    double tiles = 0.0, readBack = 0.0, copy = 0.0, display = 0.0;
    double total() const { return tiles + readBack + copy + display; }
};

class Bench
{
public:
    Bench()
        : bed ("film_bench", windowWidth, windowHeight, fps, [this] (kavo::Canvas& canvas)
          {
              canvas.videosFolder = [this] { return films.getParentDirectory(); };
              canvas.layoutShape.store (shape);
              canvas.setTiles (tiles);
          })
    {
    }

    ~Bench() { films.getParentDirectory().deleteRecursively(); }

    // Whole frames through renderOpenGL at 60 frames per second of the frame clock.
    double measureWholeFrames (int frames) { return bed.wholeFrameMs (warmUpFrames, frames); }

    // The film frame's parts, each finished before the next is timed.
    FilmFrameCost measureFilmFrameParts()
    {
        auto& canvas = *bed.canvas;
        FilmFrameCost sum;
        bed.onGlThread ([&]
        {
            GLint target = 0;
            glGetIntegerv (GL_FRAMEBUFFER_BINDING, &target);
            const GLuint film = canvas.filmFrameBuffer->getFrameBufferID();
            std::vector<uint8_t> slot (canvas.filmPixels.size());
            for (int i = 0; i < warmUpFrames + measuredFrames; ++i)
            {
                bed.advanceFrame();
                canvas.analyseFrame (canvas.advanceClock());

                double start = nowMs();
                canvas.batch.swapFramebuffers (canvas.filmFramebuffers);
                canvas.drawTiles (filmWidth, filmHeight, 0, film, filmWidth, filmHeight, true);
                canvas.batch.swapFramebuffers (canvas.filmFramebuffers);
                glFinish();
                const double tileTime = nowMs() - start;

                start = nowMs();
                glBindFramebuffer (GL_FRAMEBUFFER, film);
                glReadPixels (0, 0, filmWidth, filmHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, canvas.filmPixels.data());
                glBindFramebuffer (GL_FRAMEBUFFER, 0);
                const double readBack = nowMs() - start;

                start = nowMs();
                std::memcpy (slot.data(), canvas.filmPixels.data(), slot.size());
                const double copy = nowMs() - start;

                start = nowMs();
                canvas.batch.beginFrame (windowWidth, windowHeight);
                canvas.batch.texturedQuad (canvas.filmFrameBuffer->getTextureID(), 368, 34, 363, 646, 0, 1, 1, 0,
                                           { 1, 1, 1 }, 1);
                canvas.batch.flush();
                canvas.batch.composite (canvas.currentPalette(), 0, 0, 0, (GLuint) target, windowWidth, windowHeight);
                glFinish();
                const double display = nowMs() - start;

                if (i >= warmUpFrames)
                {
                    sum.tiles += tileTime;
                    sum.readBack += readBack;
                    sum.copy += copy;
                    sum.display += display;
                }
            }
        });
        sum.tiles /= measuredFrames;
        sum.readBack /= measuredFrames;
        sum.copy /= measuredFrames;
        sum.display /= measuredFrames;
        return sum;
    }

    void startFilm()
    {
        bed.processor.filmSizeMode.store (1);
        bed.processor.filming.store (true);
        bed.processor.filmStartRequest.store (true);
    }

    void stopFilm()
    {
        bed.processor.filmStopRequest.store (true);
        measureWholeFrames (1);
        bed.processor.filming.store (false);
    }

    // Distinct film frames of the running film, read back for the encoder test.
    std::vector<std::vector<uint8_t>> collectFilmFrames (int count)
    {
        std::vector<std::vector<uint8_t>> frames;
        bed.onGlThread ([&]
        {
            for (int i = 0; i < count; ++i)
            {
                bed.advanceFrame();
                bed.canvas->renderOpenGL();
                frames.push_back (bed.canvas->filmPixels);
            }
        });
        return frames;
    }

    // A film of the given length on the real clock: frames drawn as fast as the
    // renderer manages, the writer and its encoder on their own threads. The file
    // is read back and removed.
    RealTimeFilm filmInRealTime (double seconds)
    {
        RealTimeFilm film;
        auto& canvas = *bed.canvas;
        auto& processor = bed.processor;
        std::vector<double> drawnTimes;
        processor.filmFinished.store (false);
        startFilm();
        bed.onGlThread ([&]
        {
            canvas.clock = nullptr;
            double lastCapture = -1.0;
            for (;;)
            {
                bed.advanceFrame();
                canvas.renderOpenGL();
                if (canvas.lastFilmCapture != lastCapture)
                {
                    lastCapture = canvas.lastFilmCapture;
                    drawnTimes.push_back (lastCapture);
                }
                if (lastCapture >= seconds)
                    break;
            }
            // The stop frame ends the film at its own clock reading.
            film.seconds = (nowMs() - canvas.filmStartTime) * 0.001;
            processor.filmStopRequest.store (true);
            bed.advanceFrame();
            canvas.renderOpenGL();
            canvas.clock = [this] { return bed.clockSeconds; };
        });
        processor.filming.store (false);

        const double deadline = nowMs() + 600000.0;
        while (! processor.filmFinished.load() && nowMs() < deadline)
            juce::Thread::sleep (10);
        const juce::File file (processor.finishedFilmPath());
        film.written = processor.filmFinished.exchange (false) && file.existsAsFile();
        film.dropped = processor.finishedFilmDroppedFrames();
        film.drawn = (int) drawnTimes.size();
        if (! film.written || drawnTimes.empty())
            return film;

        // The writer puts the first frame at the start and every other one on its
        // tick of the film clock.
        std::set<int64_t> drawnTicks { 0 };
        for (size_t i = 1; i < drawnTimes.size(); ++i)
            drawnTicks.insert (std::llround (drawnTimes[i] * fps));
        drawnTimes.push_back (film.seconds);
        for (size_t i = 1; i < drawnTimes.size(); ++i)
            film.longestGap = std::max (film.longestGap, drawnTimes[i] - drawnTimes[i - 1]);

        const auto probe = kavo::test::probeFilm (file);
        std::vector<double> fileTimes;
        for (const int64_t time : probe.videoTimes)
            fileTimes.push_back ((double) time * probe.timeBaseNum / std::max (probe.timeBaseDen, 1));
        for (const double time : fileTimes)
            film.inFile += drawnTicks.count (std::llround (time * fps)) > 0 ? 1 : 0;
        film.drawnTicks = (int) drawnTicks.size();
        fileTimes.push_back (std::max (probe.videoSeconds, fileTimes.empty() ? 0.0 : fileTimes.back()));
        for (size_t i = 1; i < fileTimes.size(); ++i)
            film.longestStill = std::max (film.longestStill, fileTimes[i] - fileTimes[i - 1]);
        file.deleteFile();
        return film;
    }

    // Where the films go: a fresh folder, removed at the end.
    juce::File films { juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getNonexistentChildFile ("kavo_film_bench", "").getChildFile ("KAVO") };
    kavo::dev::CanvasBench bed;
};

// Encodes the frames in turn (then again) and a matching stretch of audio; returns
// the seconds it took, or a negative value when the encoder failed.
double encodeSeconds (const std::vector<std::vector<uint8_t>>& frames, const juce::String& preset, const juce::File& file)
{
    auto encoder = kavo::createFilmEncoder();
    kavo::FilmFormat format;
    format.path = file.getFullPathName();
    format.width = filmWidth;
    format.height = filmHeight;
    format.framesPerSecond = fps;
    format.sampleRate = rate;
    format.speedPreset = preset;
    const auto audio = kavo::dev::demoLoop ((int) (rate * encodedFrames / fps));
    std::vector<float> interleaved ((size_t) rate / fps * 2);

    const double start = nowMs();
    if (encoder == nullptr || ! encoder->open (format))
        return -1.0;
    const int audioPerFrame = (int) rate / fps;
    for (int i = 0; i < encodedFrames; ++i)
    {
        for (int s = 0; s < audioPerFrame; ++s)
        {
            interleaved[(size_t) (2 * s)] = audio.left[(size_t) (i * audioPerFrame + s)];
            interleaved[(size_t) (2 * s + 1)] = audio.right[(size_t) (i * audioPerFrame + s)];
        }
        if (! encoder->setPicture (frames[(size_t) i % frames.size()].data()) || ! encoder->encodeFrame (i)
            || ! encoder->writeAudio (interleaved.data(), audioPerFrame))
            return -1.0;
    }
    if (! encoder->close())
        return -1.0;
    return (nowMs() - start) * 0.001;
}

} // namespace

int main()
{
    return kavo::dev::runOnDisplay ("film_bench", []
    {
        auto bench = std::make_unique<Bench>();
        if (! bench->bed.waitForContext())
        {
            std::printf ("film_bench: no OpenGL context\n");
            return 0;
        }
        const int cores = juce::SystemStats::getNumCpus();
        std::printf ("film frames %d x %d in a %d x %d window on %s, %d CPUs; %d frames per case after %d warm-up frames\n\n",
                     filmWidth, filmHeight, windowWidth, windowHeight, bench->bed.glRenderer.toRawUTF8(), cores, measuredFrames,
                     warmUpFrames);

        const double reference = bench->measureWholeFrames (measuredFrames);
        std::printf ("reference: window frame without a film   %8.3f ms (%6.1f fps)\n", reference, 1000.0 / reference);

        bench->startFilm();
        const double filming = bench->measureWholeFrames (measuredFrames);
        std::printf ("window frame while filming (writer on)   %8.3f ms (%6.1f fps)  %.2f x ref, frame rate %.2f of ref\n",
                     filming, 1000.0 / filming, filming / reference, reference / filming);

        const auto parts = bench->measureFilmFrameParts();
        std::printf ("  tiles at film size with bloom           %8.3f ms\n", parts.tiles);
        std::printf ("  read-back (glReadPixels, 8.3 MB)        %8.3f ms\n", parts.readBack);
        std::printf ("  copy into the writer's slot             %8.3f ms\n", parts.copy);
        std::printf ("  letterboxed window                      %8.3f ms\n", parts.display);
        std::printf ("  read-back and copy against the window frame: %.2f x ref\n", (parts.readBack + parts.copy) / reference);

        const auto frames = bench->collectFilmFrames (30);
        bench->stopFilm();
        std::printf ("\ngoal: the window keeps 2/3 of its frame rate while filming: %s (%.2f)\n\n",
                     reference / filming >= 2.0 / 3.0 ? "met" : "missed", reference / filming);

        // The encoder alone on real film frames; real time is 60 frames per second.
        std::printf ("encoder at %d x %d, %d frames (%.1f s of film) with AAC audio:\n", filmWidth, filmHeight,
                     encodedFrames, (double) encodedFrames / fps);
        bench->films.createDirectory();
        for (const char* preset : { "ultrafast", "superfast", "veryfast", "faster" })
        {
            const juce::File file = bench->films.getNonexistentChildFile ("bench", ".mp4");
            const double seconds = encodeSeconds (frames, preset, file);
            if (seconds < 0.0)
            {
                std::printf ("  %-10s encoder failed (built without FFmpeg?)\n", preset);
                continue;
            }
            const double filmSeconds = (double) encodedFrames / fps;
            std::printf ("  %-10s %7.2f s, %6.1f fps, %5.2f x real time, %6.1f MB per minute%s\n", preset, seconds,
                         encodedFrames / seconds, filmSeconds / seconds,
                         (double) file.getSize() / filmSeconds * 60.0 / 1e6,
                         juce::String (preset) == kavo::FilmFormat::defaultSpeedPreset ? "  (the preset films use)" : "");
            file.deleteFile();
        }

        // Films on the real clock, idle and under load.
        std::printf ("\nfilms of %.0f s on the real clock at %d x %d: drawn frames that reach the file, and the\n"
                     "longest still picture in the file against the longest gap between drawn frames:\n",
                     realTimeFilmSeconds, filmWidth, filmHeight);
        const auto report = [] (const char* name, const RealTimeFilm& f)
        {
            if (! f.written)
            {
                std::printf ("  %-24s no film was written (built without FFmpeg?)\n", name);
                return;
            }
            std::printf ("  %-24s drawn %4d (%5.1f fps), in the file %4d of %4d (%.3f), %d dropped;\n"
                         "  %-24s longest gap %6.0f ms, longest still %6.0f ms (%.2f x gap)\n",
                         name, f.drawn, f.drawnRate(), f.inFile, f.drawnTicks, f.share(), f.dropped, "",
                         f.longestGap * 1000.0, f.longestStill * 1000.0, f.longestStill / std::max (f.longestGap, 1e-9));
        };
        const RealTimeFilm idle = bench->filmInRealTime (realTimeFilmSeconds);
        report ("reference: idle", idle);
        RealTimeFilm loaded;
        {
            const BusyLoad load (2 * cores);
            loaded = bench->filmInRealTime (realTimeFilmSeconds);
        }
        char loadName[64];
        std::snprintf (loadName, sizeof (loadName), "%d busy threads", 2 * cores);
        report (loadName, loaded);
        if (idle.written && loaded.written)
        {
            std::printf ("  loaded against idle: drawn rate %.2f x, share in the file %.2f x, longest still %.2f x\n",
                         loaded.drawnRate() / std::max (idle.drawnRate(), 1e-9), loaded.share() / std::max (idle.share(), 1e-9),
                         loaded.longestStill / std::max (idle.longestStill, 1e-9));
            const bool met = idle.share() == 1.0 && loaded.share() == 1.0;
            std::printf ("goal: every drawn frame reaches the file, idle and loaded: %s (%.3f, %.3f)\n",
                         met ? "met" : "missed", idle.share(), loaded.share());
        }
        bench.reset();
        return 0;
    });
}
