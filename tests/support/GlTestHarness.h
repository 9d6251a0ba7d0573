#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// An offscreen OpenGL test bed: a window of a given size with a juce::OpenGLContext
// attached (component painting off), functions run synchronously on the GL thread,
// framebuffer read-back, PNG output and GL object counting. Runs under Xvfb + Mesa.
// Construct, open and close it on the test's main thread, which is the message thread.
namespace kavo::test
{

// RGBA pixels, 8 bits per channel, rows from the top of the picture.
struct PixelImage
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;

    bool isEmpty() const noexcept { return width <= 0 || height <= 0; }
    // Channel c (0 r, 1 g, 2 b, 3 a) at (x, y), 0..1; x, y from the top-left.
    float at (int x, int y, int c) const;
    juce::Colour colourAt (int x, int y) const;
    juce::Image toImage() const;
};

// Live GL objects by kind.
struct GlObjectCount
{
    int programs = 0, buffers = 0, textures = 0, framebuffers = 0;
    int total() const noexcept { return programs + buffers + textures + framebuffers; }
};

class GlTestHarness : private juce::OpenGLRenderer
{
public:
    struct Options
    {
        int width = 256, height = 256;
        bool coreProfile = false;  // request a GL 3.2 core context
    };

    explicit GlTestHarness (Options options);
    GlTestHarness() : GlTestHarness (Options {}) {}
    ~GlTestHarness() override;

    // Renderer callbacks, run on the GL thread (the closing one runs on the message
    // thread with the context active when close() detaches it). Set them before open().
    std::function<void()> onContextCreated, onRender, onContextClosing;

    // Attaches the context and waits until it is created. False when no context
    // could be made (no display, no GLX).
    bool open (double timeoutSeconds = 30.0);
    // Detaches the context: onContextClosing runs before it returns.
    void close();

    // Runs fn on the GL thread with the context active and waits for it. False when
    // it did not run within the timeout (then it never runs).
    bool run (std::function<void()> fn, double timeoutSeconds = 30.0);

    // Runs render on the GL thread as a frame of the window's context and returns
    // what it left in the framebuffer bound when it began, at the window's size.
    // An empty picture when it did not run.
    PixelImage renderFrame (const std::function<void()>& render);

    juce::OpenGLContext& getContext() noexcept { return context; }
    int contextsCreated() const noexcept { return creations.load(); }

    // --- GL thread only.
    // Reads w x h pixels at (x, y) (GL's bottom-left origin) of a framebuffer;
    // the result reads from the top row of the picture down.
    static PixelImage readPixels (GLuint framebuffer, int x, int y, int w, int h);
    static PixelImage readPixels (GLuint framebuffer, int w, int h) { return readPixels (framebuffer, 0, 0, w, h); }
    // Counts the names 1..maxName that are live programs, buffers, textures and framebuffers.
    static GlObjectCount countLiveObjects (GLuint maxName = 512);
    // GL version string of the current context.
    static juce::String versionString();

    // Writes a PNG for looking at; creates the folder. False on failure.
    static bool savePng (const PixelImage& image, const juce::File& file);

private:
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    Options options;
    juce::OpenGLContext context;
    std::unique_ptr<juce::Component> window;
    std::atomic<bool> contextCreated { false };
    std::atomic<int> creations { 0 };
};

// Makes X errors non-fatal for this process (Xlib's default handler exits). JUCE
// installs a forgiving handler only for standalone applications. Message thread.
void ignoreX11Errors();

// Folder for PNGs written by the GL tests (created on demand).
juce::File glSnapshotFolder();

} // namespace kavo::test
