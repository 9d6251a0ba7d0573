#pragma once

#include "engine/KavoProcessor.h"
#include "render/Canvas.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <memory>

namespace kavo::dev
{

// A canvas for benchmarks: the real processor fed with the demo loop, the canvas
// under a frame clock the benchmark advances, and an on-screen OpenGL context of
// the given size whose frames run only when the benchmark asks (onGlThread).
class CanvasBench : private juce::OpenGLRenderer
{
public:
    // configure runs before the context exists (content factories and the like).
    CanvasBench (const char* benchName, int width, int height, int framesPerSecond,
                 const std::function<void (kavo::Canvas&)>& configure = {});
    ~CanvasBench() override;

    // Message thread: true once the context exists and the canvas built its programs.
    bool waitForContext();
    bool contextCreated() const noexcept { return created.load(); }

    // Runs fn on the GL thread and waits for it; a GL thread that does not take it
    // within ten minutes ends the benchmark.
    void onGlThread (std::function<void()> fn);

    // GL thread: plays one frame's worth of the demo loop into the processor and
    // moves the frame clock on by one frame.
    void advanceFrame();

    // Message thread: the mean time in milliseconds of whole frames through
    // renderOpenGL, as the editor's context runs them (each finished with glFinish),
    // over frames frames after warmUp frames.
    double wholeFrameMs (int warmUp, int frames);

    KavoProcessor processor;
    std::unique_ptr<kavo::Canvas> canvas;
    juce::String glRenderer;
    double clockSeconds = 1.0;

private:
    void newOpenGLContextCreated() override;
    void renderOpenGL() override {}
    void openGLContextClosing() override;

    const char* name;
    const int fps;
    std::atomic<bool> created { false }, ready { false };
    juce::AudioBuffer<float> signal;
    int64_t played = 0;
    juce::Component window;
    juce::OpenGLContext context;
};

// Starts JUCE's GUI on the display and runs body, which builds its CanvasBench.
// Without a display (DISPLAY unset, or X not reachable) it prints why and returns 0,
// so a benchmark never fails a build.
int runOnDisplay (const char* benchName, const std::function<int()>& body);

} // namespace kavo::dev
