// What filming costs. On the OpenGL context at hand (Mesa llvmpipe under Xvfb):
// the whole frame of an 1100 x 680 editor window through renderOpenGL without a
// film (the reference, measured in the same run) and with a 1080 x 1920 film
// running, with the film frame's parts (tiles at film size, read-back, copy into
// the writer's slot, letterboxed window); the writer encodes on its own threads
// meanwhile, as it does in use. Then the H.264 and AAC encoder alone on real film
// frames at 1080 x 1920 for several speed presets, as a multiple of real time.
// Goals: the window keeps at least two thirds of its frame rate while filming, and
// the writer keeps up with 60 frames per second.
//
// Needs an X server with GLX (DISPLAY); prints a note and exits 0 without one.

#include "engine/KavoProcessor.h"
#include "render/Canvas.h"
#include "render/FilmEncoder.h"
#include "tools/common/CanvasBench.h"
#include "tools/common/DemoLoop.h"

#include <juce_opengl/juce_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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
constexpr double rate = kavo::dev::demoLoopSampleRate;
// A 2 x 3 mix of visuals and meters that exist, as a user would film them.
constexpr int shape = 12;
const std::vector<int> tiles { 4, 30, 100, 0, 33, 101 };

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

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
        bench.reset();
        return 0;
    });
}
