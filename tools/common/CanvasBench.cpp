/*
 * Times the canvas frame loop on a hidden GL window: the constructor prepares the processor,
 * builds and configures the canvas, and attaches the context; waitForContext must succeed before
 * wholeFrameMs runs frames on the GL thread. Each frame feeds the next slice of the looping demo
 * signal to the processor and advances the canvas clock by one frame. runOnDisplay checks for an X
 * display and sets up JUCE around a benchmark body.
 */
#include "tools/common/CanvasBench.h"

#include "tools/common/DemoLoop.h"
#include "tools/common/GlThreadCall.h"
#include "tools/common/GlWindow.h"
#include "tools/common/HeadlessDisplay.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kavo::dev
{

using namespace juce::gl;

CanvasBench::CanvasBench (const char* benchName, int width, int height, int framesPerSecond,
                          const std::function<void (kavo::Canvas&)>& configure)
    : name (benchName),
      fps (framesPerSecond),
      // The demo loop has beats, bass, chords and stereo width, so every analysis
      // path and every beat-driven visual has work to do.
      signal (demoLoopBuffer())
{
    // Matches the integer per-frame block of advanceFrame, plus one sample.
    processor.prepareToPlay (demoLoopSampleRate, demoLoopSampleRate / fps + 1);
    canvas = std::make_unique<kavo::Canvas> (&processor);
    // Read and written on the GL thread only, inside wholeFrameMs, so a plain double suffices.
    canvas->clock = [this] { return clockSeconds; };
    if (configure)
        configure (*canvas);
    attachGlRenderer (context, *this, window, width, height);
}

CanvasBench::~CanvasBench()
{
    context.detach();
    window.removeFromDesktop();
}

bool CanvasBench::waitForContext()
{
    const double deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (! created.load())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        context.triggerRepaint();
        juce::Thread::sleep (5);
    }
    // False both after 30 s without a context and when the context came up but the canvas built no
    // programs.
    return ready.load();
}

void CanvasBench::onGlThread (std::function<void()> fn)
{
    // After 600 s without an answer, prints a note and exits with status 0.
    if (! callOnGlThread (context, std::move (fn), 600.0))
    {
        std::printf ("%s: the OpenGL thread did not answer\n", name);
        std::exit (0);
    }
}

void CanvasBench::advanceFrame()
{
    // Integer division; 48000 Hz at 60 fps gives 800 samples per frame.
    const int count = demoLoopSampleRate / fps;
    const int length = signal.getNumSamples();
    juce::AudioBuffer<float> block (2, count);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < count; ++i)
            block.setSample (c, i, signal.getSample (c, (int) ((played + i) % length)));
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    played += count;
    clockSeconds += 1.0 / fps;
}

double CanvasBench::wholeFrameMs (int warmUp, int frames)
{
    double total = 0.0;
    onGlThread ([&]
    {
        for (int i = 0; i < warmUp + frames; ++i)
        {
            advanceFrame();
            // Audio processing is excluded; glFinish makes the timed span include the GPU's work.
            const double start = juce::Time::getMillisecondCounterHiRes();
            canvas->renderOpenGL();
            glFinish();
            if (i >= warmUp)
                total += juce::Time::getMillisecondCounterHiRes() - start;
        }
    });
    return total / std::max (frames, 1);
}

void CanvasBench::newOpenGLContextCreated()
{
    canvas->newOpenGLContextCreated();
    const auto* renderer = glGetString (GL_RENDERER);
    glRenderer = renderer != nullptr ? (const char*) renderer : "unknown renderer";
    // ready is stored before created, so waitForContext reads a settled value.
    ready.store (canvas->glReady);
    created.store (true);
}

void CanvasBench::openGLContextClosing()
{
    canvas->openGLContextClosing();
}

int runOnDisplay (const char* benchName, const std::function<int()>& body)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        std::printf ("%s: no DISPLAY; run it under an X server with GLX (e.g. Xvfb)\n", benchName);
        // Returns 0 without running the body, so a missing display counts as a skipped benchmark.
        return 0;
    }
    WindowManagerAtoms atoms;
    if (! atoms.connected())
    {
        std::printf ("%s: cannot open the X display\n", benchName);
        return 0;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    return body();
}

} // namespace kavo::dev
