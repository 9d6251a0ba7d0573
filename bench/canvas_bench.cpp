// Frame cost of the canvas at 1920 x 1080 on the OpenGL context at hand (Mesa
// llvmpipe under Xvfb), against projectM, the open-source music visualiser,
// drawing into the same window in the same run.
//
// Contents that exist are ranked by what one of them costs in a tile of the
// 3 x 3 layout (its geometry and its rasterisation). Then, in alternating
// rounds, whole frames of the 3 x 3 layout with empty tiles, of the 3 x 3 layout
// with the nine heaviest contents, and of projectM with a sample of its shipped
// presets are timed, each including its buffer swap. The ratios printed are
// projectM's frame time over the canvas's (above 1: the canvas is faster), the
// median of the rounds and their spread. Then the canvas frame split into
// analysis, geometry and GL submission, and the geometry of every layout shape.
//
// The rasteriser's thread count is Mesa's LP_NUM_THREADS (all cores when unset);
// run it once as it is and once with LP_NUM_THREADS=2.
//
// Usage: canvas_bench [tile ids]; ids given replace the ranked contents in the
// heaviest frame (repeated to fill nine tiles).
//
// Needs an X server with GLX (DISPLAY); prints a note and exits 0 without one.
// Built with projectM when libprojectM is found; without it, or without its
// presets, the reference is skipped with a note.

#include "engine/KavoProcessor.h"
#include "render/Canvas.h"
#include "render/LayoutShapes.h"
#include "tools/common/DemoLoop.h"
#include "tools/common/GlThreadCall.h"
#include "tools/common/GlWindow.h"
#include "tools/common/HeadlessDisplay.h"

#include <juce_opengl/juce_opengl.h>

#if KAVO_HAVE_PROJECTM
 #include <libprojectM/projectM.hpp>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace
{

using namespace juce::gl;

constexpr int width = 1920, height = 1080;
constexpr double rate = kavo::dev::demoLoopSampleRate;
constexpr int fps = 60;
constexpr int samplesPerFrame = (int) (rate / fps);
constexpr int warmUpFrames = 20;
constexpr int measuredFrames = 120;
constexpr int rankingFrames = 20;
constexpr int gridShape = 14;  // "3 x 3"
constexpr int rounds = 5;
constexpr int framesPerTurn = 6;    // frames of each side per turn of a round
constexpr int presetSample = 8;     // projectM presets, evenly spread over the shipped ones
constexpr int presetWarmUpFrames = 3;

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// Wraps a content and adds the time its draw calls take to a shared counter.
class TimedContent : public kavo::Content
{
public:
    TimedContent (std::unique_ptr<kavo::Content> c, double& total) : inner (std::move (c)), spent (total) {}

    void draw (const kavo::DrawContext& ctx) override
    {
        const double start = nowMs();
        inner->draw (ctx);
        spent += nowMs() - start;
    }
    void action (int code) override { inner->action (code); }
    void releaseGL (kavo::GlBatch& batch) override { inner->releaseGL (batch); }

private:
    std::unique_ptr<kavo::Content> inner;
    double& spent;
};

struct FrameCost
{
    double analysis = 0.0, geometry = 0.0, submission = 0.0;
    double frame() const { return analysis + geometry + submission; }
};

// A canvas with a processor of its own, fed the demo loop one frame at a time.
struct CanvasUnderTest
{
    explicit CanvasUnderTest (const juce::AudioBuffer<float>& loop) : signal (loop)
    {
        processor.prepareToPlay (rate, samplesPerFrame + 1);
        canvas = std::make_unique<kavo::Canvas> (&processor);
        canvas->clock = [this] { return clockSeconds; };
        canvas->contentFactory = [this] (int id) -> std::unique_ptr<kavo::Content>
        {
            auto content = kavo::createContent (id);
            if (content == nullptr)
                return nullptr;
            return std::make_unique<TimedContent> (std::move (content), geometryMs);
        };
        canvas->chromeHidden.store (true);
        canvas->layoutShape.store (gridShape);
    }

    // GL thread: one frame of audio through the processor and one step of the clock.
    void advance()
    {
        const int length = signal.getNumSamples();
        juce::AudioBuffer<float> block (2, samplesPerFrame);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samplesPerFrame; ++i)
                block.setSample (c, i, signal.getSample (c, (int) ((played + i) % length)));
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
        played += samplesPerFrame;
        clockSeconds += 1.0 / fps;
    }

    const juce::AudioBuffer<float>& signal;
    KavoProcessor processor;
    std::unique_ptr<kavo::Canvas> canvas;
    int64_t played = 0;
    double clockSeconds = 1.0;
    double geometryMs = 0.0;
};

// Leaves the GL state as a fresh context has it where another renderer may have
// changed it, so neither side of the comparison draws with the other's settings.
void resetSharedGlState()
{
    glBindVertexArray (0);
    glUseProgram (0);
    glBindFramebuffer (GL_FRAMEBUFFER, 0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    for (int unit = 7; unit >= 0; --unit)
    {
        glActiveTexture ((GLenum) GL_TEXTURE0 + (GLenum) unit);
        glBindTexture (GL_TEXTURE_2D, 0);
    }
    for (GLenum cap : { GL_DEPTH_TEST, GL_CULL_FACE, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_BLEND })
        glDisable (cap);
    glBlendEquation (GL_FUNC_ADD);
    glBlendFunc (GL_ONE, GL_ZERO);
    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei (GL_PACK_ALIGNMENT, 4);
    glViewport (0, 0, width, height);
}

#if KAVO_HAVE_PROJECTM
// projectM drawing at the benchmark's size with one of a sample of its shipped
// presets at a time.
class ProjectMReference : public projectM
{
public:
    explicit ProjectMReference (const juce::File& dataFolder) : projectM (settingsFor (dataFolder), FLAG_DISABLE_PLAYLIST_LOAD) {}

    // The library's default settings (mesh, texture size, beat sensitivity) at
    // the benchmark's size; presets stay until the benchmark switches them.
    static Settings settingsFor (const juce::File& dataFolder)
    {
        Settings s;
        s.windowWidth = width;
        s.windowHeight = height;
        s.datadir = dataFolder.getFullPathName().toStdString();
        s.presetURL = dataFolder.getChildFile ("presets").getFullPathName().toStdString();
        s.presetDuration = 1000000;
        s.smoothPresetDuration = 0;
        s.hardcutEnabled = false;
        s.shuffleEnabled = false;
        return s;
    }

    void presetSwitchFailedEvent (bool, unsigned int, const std::string&) const override { failed = true; }

    // Adds the files as a play list; switching is left to the benchmark.
    void load (const juce::Array<juce::File>& presets)
    {
        for (const auto& file : presets)
            addPresetURL (file.getFullPathName().toStdString(), file.getFileNameWithoutExtension().toStdString(),
                          RatingList (TOTAL_RATING_TYPES, 3));
        setPresetLock (true);
        projectM_resetGL (width, height);
    }

    // Hard cut to preset index; false when projectM could not load it.
    bool show (unsigned int index)
    {
        failed = false;
        selectPreset (index, true);
        return ! failed;
    }

    mutable bool failed = false;
};
#endif

class Bench : private juce::OpenGLRenderer
{
public:
    Bench()
    {
        for (auto& c : canvases)
            c = std::make_unique<CanvasUnderTest> (signal);
        kavo::dev::attachGlRenderer (context, *this, window, width, height);
    }

    ~Bench() override
    {
        context.detach();
        window.removeFromDesktop();
    }

    // True once the context exists and the canvases built their programs.
    bool waitForContext()
    {
        const double deadline = nowMs() + 30000.0;
        while (! created.load())
        {
            if (nowMs() > deadline)
                return false;
            context.triggerRepaint();
            juce::Thread::sleep (5);
        }
        return ready.load();
    }

    // Runs fn on the GL thread and waits for it; a GL thread that does not take it
    // within ten minutes ends the benchmark.
    void onGlThread (std::function<void()> fn)
    {
        if (! kavo::dev::callOnGlThread (context, std::move (fn), 600.0))
        {
            std::printf ("canvas_bench: the OpenGL thread did not answer\n");
            std::exit (0);
        }
    }

    kavo::Canvas& canvas (int which) { return *canvases[(size_t) which]->canvas; }

    // --- Ranking: one content in the first tile of the 3 x 3 layout; its
    // geometry and its rasterisation, without the composite.
    double contentCost (int id)
    {
        auto& c = *canvases[0];
        c.canvas->setTiles ({ id });
        double total = 0.0;
        onGlThread ([&]
        {
            auto& cv = *c.canvas;
            for (int i = 0; i < warmUpFrames / 2 + rankingFrames; ++i)
            {
                c.advance();
                cv.analyseFrame (cv.advanceClock());
                cv.applyTileChanges();
                glFinish();
                const double start = nowMs();
                cv.batch.beginFrame (width, height);
                kavo::layoutShapeRects (gridShape, 0.0f, 0.0f, (float) width, (float) height, cv.tileRects);
                const auto ctx = cv.makeDrawContext (0, cv.tileRects[0], false, width);
                glEnable (GL_SCISSOR_TEST);
                glScissor ((GLint) ctx.x, (GLint) (height - std::ceil (ctx.y + ctx.h)), (GLsizei) std::ceil (ctx.w),
                           (GLsizei) std::ceil (ctx.h));
                if (! cv.tileSlots.empty() && cv.tileSlots[0].content != nullptr)
                    cv.tileSlots[0].content->draw (ctx);
                cv.batch.flush();
                glDisable (GL_SCISSOR_TEST);
                glFinish();
                if (i >= warmUpFrames / 2)
                    total += nowMs() - start;
            }
            cv.frameHotspots.clear();
        });
        return total / rankingFrames;
    }

    // --- Whole frames, as the editor's context runs them, with the buffer swap.
    // GL thread; returns the milliseconds of each frame summed.
    double canvasFrames (int which, int frames, int skipped = 0)
    {
        auto& c = *canvases[(size_t) which];
        double total = 0.0;
        resetSharedGlState();
        for (int i = 0; i < skipped + frames; ++i)
        {
            c.advance();
            glFinish();
            const double start = nowMs();
            c.canvas->renderOpenGL();
            context.swapBuffers();
            glFinish();
            if (i >= skipped)
                total += nowMs() - start;
        }
        return total;
    }

   #if KAVO_HAVE_PROJECTM
    bool startProjectM()
    {
        const juce::File data (KAVO_PROJECTM_DATA);
        auto files = data.getChildFile ("presets").findChildFiles (juce::File::findFiles, true, "*.milk");
        if (files.isEmpty())
        {
            std::printf ("projectM presets not found in %s: no reference (install projectm-data)\n",
                         data.getFullPathName().toRawUTF8());
            return false;
        }
        std::sort (files.begin(), files.end());
        allPresets = files;

        bool made = false;
        onGlThread ([&]
        {
            resetSharedGlState();
            reference = std::make_unique<ProjectMReference> (data);
            reference->load (allPresets);
            made = true;
        });
        if (! made)
            return false;

        // An even spread over the sorted presets; one that projectM cannot load
        // gives its place to the next file.
        const int step = std::max (allPresets.size() / presetSample, 1);
        for (int i = 0; i < allPresets.size() && (int) presetIndices.size() < presetSample; i += step)
        {
            for (int j = i; j < allPresets.size() && j < i + step; ++j)
            {
                bool shown = false;
                onGlThread ([&]
                {
                    shown = reference->show ((unsigned) j);
                    if (shown)
                        projectMFrames (presetWarmUpFrames, 0);
                });
                if (shown && ! reference->getErrorLoadingCurrentPreset())
                {
                    presetIndices.push_back (j);
                    break;
                }
            }
        }
        return ! presetIndices.empty();
    }

    // GL thread: frames of the current preset; the milliseconds of the measured ones summed.
    double projectMFrames (int frames, int skipped)
    {
        double total = 0.0;
        resetSharedGlState();
        for (int i = 0; i < skipped + frames; ++i)
        {
            feedProjectM();
            glFinish();
            const double start = nowMs();
            reference->renderFrame();
            context.swapBuffers();
            glFinish();
            if (i >= skipped)
                total += nowMs() - start;
        }
        resetSharedGlState();
        return total;
    }

    void feedProjectM()
    {
        const int length = signal.getNumSamples();
        interleaved.resize ((size_t) samplesPerFrame * 2);
        for (int i = 0; i < samplesPerFrame; ++i)
            for (int c = 0; c < 2; ++c)
                interleaved[(size_t) i * 2 + (size_t) c] = signal.getSample (c, (int) ((projectMPlayed + i) % length));
        reference->pcm()->addPCMfloat_2ch (interleaved.data(), samplesPerFrame * 2);
        projectMPlayed += samplesPerFrame;
    }

    juce::String presetName (int index) const { return allPresets[index].getFileNameWithoutExtension(); }
    void selectPreset (int index) { reference->show ((unsigned) index); }

    std::unique_ptr<ProjectMReference> reference;
    std::vector<int> presetIndices;
    juce::Array<juce::File> allPresets;
    std::vector<float> interleaved;
    int64_t projectMPlayed = 0;
   #endif

    // --- The frame split into its parts (first canvas).
    FrameCost timedFrame()
    {
        auto& c = *canvases[0];
        auto& cv = *c.canvas;
        c.advance();
        FrameCost cost;
        GLint target = 0;
        glGetIntegerv (GL_FRAMEBUFFER_BINDING, &target);

        double start = nowMs();
        cv.analyseFrame (cv.advanceClock());
        cost.analysis = nowMs() - start;

        cv.applyTileChanges();
        cv.autoCycleVisuals();
        c.geometryMs = 0.0;
        start = nowMs();
        cv.drawTiles (width, height, 0, (GLuint) target, width, height, false);
        glFinish();
        const double drawing = nowMs() - start;
        cost.geometry = c.geometryMs;
        cost.submission = drawing - c.geometryMs;
        return cost;
    }

    FrameCost measure (int shape, const std::vector<int>& tiles, int frames)
    {
        canvas (0).layoutShape.store (shape);
        canvas (0).setTiles (tiles);
        FrameCost sum;
        onGlThread ([&]
        {
            resetSharedGlState();
            for (int i = 0; i < warmUpFrames; ++i)
                timedFrame();
            for (int i = 0; i < frames; ++i)
            {
                const auto c = timedFrame();
                sum.analysis += c.analysis;
                sum.geometry += c.geometry;
                sum.submission += c.submission;
            }
        });
        sum.analysis /= frames;
        sum.geometry /= frames;
        sum.submission /= frames;
        return sum;
    }

    juce::String glRenderer, glVersion;
    std::atomic<bool> created { false }, ready { false };

private:
    void newOpenGLContextCreated() override
    {
        bool allReady = true;
        for (auto& c : canvases)
        {
            c->canvas->newOpenGLContextCreated();
            allReady = allReady && c->canvas->glReady;
        }
        const auto* name = glGetString (GL_RENDERER);
        glRenderer = name != nullptr ? (const char*) name : "unknown renderer";
        const auto* version = glGetString (GL_VERSION);
        glVersion = version != nullptr ? (const char*) version : "unknown version";
        ready.store (allReady);
        created.store (true);
    }
    void renderOpenGL() override {}
    void openGLContextClosing() override
    {
       #if KAVO_HAVE_PROJECTM
        reference.reset();
       #endif
        for (auto& c : canvases)
            c->canvas->openGLContextClosing();
    }

    // The demo loop has beats, bass, chords and stereo width, so every analysis
    // path and every beat-driven visual has work to do.
    juce::AudioBuffer<float> signal { kavo::dev::demoLoopBuffer() };
    // Canvas 0 draws the empty tiles, the ranking and the split frames; canvas 1
    // keeps the heaviest contents, so neither rebuilds its tiles between turns.
    std::unique_ptr<CanvasUnderTest> canvases[2];
    juce::Component window;
    juce::OpenGLContext context;
};

void printRow (const char* name, const FrameCost& c)
{
    std::printf ("%-34s %8.3f %9.3f %10.3f %8.3f %7.1f\n", name, c.analysis, c.geometry, c.submission, c.frame(),
                 1000.0 / c.frame());
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

void printRatio (const char* name, const std::vector<double>& ratios)
{
    std::printf ("%-40s %6.2f   (rounds %.2f .. %.2f)\n", name, median (ratios),
                 *std::min_element (ratios.begin(), ratios.end()), *std::max_element (ratios.begin(), ratios.end()));
}

} // namespace

int main (int argc, char** argv)
{
    // Tile ids on the command line replace the ranked contents.
    std::vector<int> chosen;
    for (int i = 1; i < argc; ++i)
        chosen.push_back (std::atoi (argv[i]));

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        std::printf ("canvas_bench: no DISPLAY; run it under an X server with GLX (e.g. Xvfb)\n");
        return 0;
    }
    kavo::dev::WindowManagerAtoms atoms;
    juce::ScopedJuceInitialiser_GUI juce;
    auto bench = std::make_unique<Bench>();
    if (! atoms.connected() || ! bench->waitForContext())
    {
        std::printf ("canvas_bench: no OpenGL context%s\n", bench->created.load() ? " (shader programs did not build)" : "");
        return 0;
    }

    const auto threads = juce::SystemStats::getEnvironmentVariable ("LP_NUM_THREADS", {});
    std::printf ("canvas frame at %d x %d on %s (%s), rasteriser threads: %s\n", width, height,
                 bench->glRenderer.toRawUTF8(), bench->glVersion.toRawUTF8(),
                 threads.isEmpty() ? "all cores" : ("LP_NUM_THREADS=" + threads).toRawUTF8());

    // Contents that exist, ranked by their cost in a tile of the 3 x 3 size.
    std::vector<std::pair<double, int>> ranking;
    for (int id = 0; id < kavo::firstMeterId + kavo::numMeters; ++id)
    {
        if (! chosen.empty() && std::find (chosen.begin(), chosen.end(), id) == chosen.end())
            continue;
        if (id == kavo::numVisuals)
            id = kavo::firstMeterId;
        if (kavo::createContent (id) != nullptr)
            ranking.push_back ({ bench->contentCost (id), id });
    }
    std::sort (ranking.rbegin(), ranking.rend());

    const std::vector<int> empty (9, -1);
    std::vector<int> heaviest;
    for (size_t i = 0; i < 9 && ! ranking.empty(); ++i)
        heaviest.push_back (chosen.empty() ? ranking[i % ranking.size()].second : chosen[i % chosen.size()]);
    if (ranking.empty())
        std::printf ("no tile contents exist yet: the heaviest frame has empty tiles\n");
    else
    {
        std::printf ("heaviest contents (ms per frame to draw one in a 3 x 3 tile):");
        for (size_t i = 0; i < std::min<size_t> (ranking.size(), 9); ++i)
            std::printf (" %d: %.2f%s", ranking[i].second, ranking[i].first,
                         i + 1 < std::min<size_t> (ranking.size(), 9) ? "," : "\n");
    }
    bench->canvas (0).setTiles (empty);
    bench->canvas (1).setTiles (ranking.empty() ? empty : heaviest);

    // Alternating rounds: empty 3 x 3, heaviest 3 x 3, projectM; each turn takes
    // a few frames of every side, a preset at a time.
    bool withReference = false;
   #if KAVO_HAVE_PROJECTM
    withReference = bench->startProjectM();
    if (withReference)
    {
        std::printf ("projectM %s reference, default settings, presets", KAVO_PROJECTM_VERSION);
        for (int index : bench->presetIndices)
            std::printf ("%s \"%s\"", index == bench->presetIndices.front() ? "" : ",", bench->presetName (index).toRawUTF8());
        std::printf ("\n");
    }
   #else
    std::printf ("projectM not found when this benchmark was built: no reference (install libprojectm-dev and projectm-data)\n");
   #endif

    std::vector<double> emptyMs, heavyMs, referenceMs, emptyRatio, heavyRatio;
    bench->onGlThread ([&]
    {
        bench->canvasFrames (0, 0, warmUpFrames);
        bench->canvasFrames (1, 0, warmUpFrames);
    });
    for (int round = 0; round < rounds; ++round)
    {
        double e = 0.0, hv = 0.0, ref = 0.0;
        int canvasCount = 0, referenceCount = 0;
        const int turns = withReference ? 0 : 4;
       #if KAVO_HAVE_PROJECTM
        for (int index : bench->presetIndices)
        {
            bench->onGlThread ([&]
            {
                e += bench->canvasFrames (0, framesPerTurn);
                hv += bench->canvasFrames (1, framesPerTurn);
                bench->selectPreset (index);
                ref += bench->projectMFrames (framesPerTurn, presetWarmUpFrames);
            });
            canvasCount += framesPerTurn;
            referenceCount += framesPerTurn;
        }
       #endif
        for (int t = 0; t < turns; ++t)
        {
            bench->onGlThread ([&]
            {
                e += bench->canvasFrames (0, framesPerTurn);
                hv += bench->canvasFrames (1, framesPerTurn);
            });
            canvasCount += framesPerTurn;
        }
        emptyMs.push_back (e / canvasCount);
        heavyMs.push_back (hv / canvasCount);
        if (referenceCount > 0)
        {
            referenceMs.push_back (ref / referenceCount);
            emptyRatio.push_back (referenceMs.back() / emptyMs.back());
            heavyRatio.push_back (referenceMs.back() / heavyMs.back());
        }
        std::printf ("round %d: 3 x 3 empty %.2f ms, 3 x 3 heaviest %.2f ms", round + 1, emptyMs.back(), heavyMs.back());
        if (referenceCount > 0)
            std::printf (", projectM %.2f ms", referenceMs.back());
        std::printf ("\n");
    }

    std::printf ("\nwhole frames with the buffer swap, median of %d rounds (fastest .. slowest round):\n", rounds);
    std::printf ("  3 x 3 empty tiles       %7.2f ms %6.1f fps\n", median (emptyMs), 1000.0 / median (emptyMs));
    std::printf ("  3 x 3 heaviest contents %7.2f ms %6.1f fps\n", median (heavyMs), 1000.0 / median (heavyMs));
    if (withReference)
    {
        std::printf ("  projectM                %7.2f ms %6.1f fps\n\n", median (referenceMs), 1000.0 / median (referenceMs));
        std::printf ("frame rate over projectM's (goals: empty at least 2, heaviest at least 1.5):\n");
        printRatio ("  3 x 3 empty tiles", emptyRatio);
        printRatio ("  3 x 3 heaviest contents", heavyRatio);
    }

    // What each drawing shortcut saves: frames with all of them against frames
    // with that one switched off, alternately.
    struct Shortcut
    {
        const char* name;
        bool kavo::DrawShortcuts::*flag;
        float glow = -1.0f;  // the glow setting of these frames, when not the default
    };
    const Shortcut shortcuts[] = {
        { "batch program without texture reads", &kavo::DrawShortcuts::untexturedProgram },
        { "nearest scene read in the composite", &kavo::DrawShortcuts::nearestSceneRead },
        { "star field over its cells only", &kavo::DrawShortcuts::sparseStars },
        { "no bloom passes (frames at glow 0)", &kavo::DrawShortcuts::skipUnusedBloom, 0.0f },
    };
    std::printf ("\nwhole frames with every drawing shortcut / with one switched off, median of %d rounds:\n", rounds);
    std::printf ("%-38s %28s %28s\n", "", "3 x 3 empty (ms)", "3 x 3 heaviest (ms)");
    for (const auto& shortcut : shortcuts)
    {
        std::vector<double> on[2], off[2];
        const float defaultGlow = bench->canvas (0).glow.load();
        for (int which = 0; which < 2; ++which)
            bench->canvas (which).glow.store (shortcut.glow >= 0.0f ? shortcut.glow : defaultGlow);
        for (int round = 0; round < rounds; ++round)
        {
            bench->onGlThread ([&]
            {
                for (int which = 0; which < 2; ++which)
                {
                    auto& flags = bench->canvas (which).batch.shortcuts;
                    on[which].push_back (bench->canvasFrames (which, framesPerTurn, 1) / framesPerTurn);
                    flags.*shortcut.flag = false;
                    off[which].push_back (bench->canvasFrames (which, framesPerTurn, 1) / framesPerTurn);
                    flags.*shortcut.flag = true;
                }
            });
        }
        for (int which = 0; which < 2; ++which)
            bench->canvas (which).glow.store (defaultGlow);
        std::printf ("%-38s", shortcut.name);
        for (int which = 0; which < 2; ++which)
            std::printf ("   %7.2f / %7.2f (%+4.0f%%)", median (on[which]), median (off[which]),
                         100.0 * (median (off[which]) / median (on[which]) - 1.0));
        std::printf ("\n");
    }

    std::printf ("\n%-34s %8s %9s %10s %8s %7s\n", "ms per frame, no swap", "analysis", "geometry", "GL submit", "frame", "fps");
    printRow ("3 x 3 empty tiles", bench->measure (gridShape, empty, measuredFrames));
    const auto heavyGrid = bench->measure (gridShape, heaviest, measuredFrames);
    printRow ("3 x 3 heaviest contents", heavyGrid);

    // Geometry for every layout shape filled with the heaviest contents.
    std::printf ("\ngeometry per layout shape with the heaviest contents (goal: at most 1 ms):\n");
    double worst = 0.0;
    for (int shape = 0; shape < kavo::numLayoutShapes; ++shape)
    {
        const auto cost = bench->measure (shape, heaviest, measuredFrames / 4);
        worst = std::max (worst, cost.geometry);
        std::printf ("  %2d %-14s geometry %6.3f ms, frame %7.3f ms (%5.1f fps)\n", shape, kavo::layoutShapes[shape].name,
                     cost.geometry, cost.frame(), 1000.0 / cost.frame());
    }
    std::printf ("worst geometry %.3f ms (%.2f x the 1 ms goal)\n", worst, worst / 1.0);
    return 0;
}
