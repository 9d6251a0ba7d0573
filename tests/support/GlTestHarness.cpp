// The X11 declarations are needed for the error handler below.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "support/GlTestHarness.h"

#include "tools/common/GlThreadCall.h"
#include "tools/common/GlWindow.h"
#include "tools/common/HeadlessDisplay.h"

namespace kavo::test
{

using namespace juce::gl;

float PixelImage::at (int x, int y, int c) const
{
    if (x < 0 || y < 0 || x >= width || y >= height || c < 0 || c > 3)
        return 0.0f;
    // Bytes map to 0..1 by dividing by 255: 255 gives 1.0 and 128 gives about 0.502. Coordinates
    // or channels out of range give 0.
    return rgba[((size_t) y * (size_t) width + (size_t) x) * 4 + (size_t) c] / 255.0f;
}

juce::Colour PixelImage::colourAt (int x, int y) const
{
    // Outside the picture the result is a default juce::Colour.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return {};
    const uint8_t* p = rgba.data() + ((size_t) y * (size_t) width + (size_t) x) * 4;
    return juce::Colour (p[0], p[1], p[2], p[3]);
}

juce::Image PixelImage::toImage() const
{
    // The image is at least 1 x 1, so an empty picture still makes a valid juce::Image, left
    // cleared.
    juce::Image image (juce::Image::ARGB, std::max (width, 1), std::max (height, 1), true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, colourAt (x, y));
    return image;
}

namespace
{
// A plain window for the context; it paints nothing itself.
class HarnessWindow : public juce::Component
{
public:
    void paint (juce::Graphics&) override {}
};

// Xlib's default error handler ends the process. JUCE installs a forgiving one only
// for standalone applications; a bare X server (no window manager) lacks atoms such
// as WM_PROTOCOLS that JUCE then sets as 0, which is harmless but an error.
int ignoreXError (::Display*, XErrorEvent*)
{
    // Returning 0 lets Xlib carry on instead of ending the process.
    return 0;
}

} // namespace

void ignoreX11Errors()
{
    // The window system loads Xlib's symbols and opens the display first.
    if (juce::XWindowSystem::getInstance()->getDisplay() != nullptr)
        juce::X11Symbols::getInstance()->xSetErrorHandler (ignoreXError);
}

GlTestHarness::GlTestHarness (Options o) : options (o)
{
    if (options.coreProfile)
        context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
}

GlTestHarness::~GlTestHarness()
{
    // Closing before the window is destroyed detaches the context while its component still
    // exists.
    close();
    window.reset();
}

bool GlTestHarness::open (double timeoutSeconds)
{
    // Calling open again after success does nothing.
    if (contextCreated.load())
        return true;
    // Without a DISPLAY, no X connection and so no context can be made.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return false;

    ignoreX11Errors();

    // The first open creates the window and attaches through attachGlRenderer. After close, the
    // same window is attached again.
    if (window == nullptr)
    {
        window = std::make_unique<HarnessWindow>();
        kavo::dev::attachGlRenderer (context, *this, *window, options.width, options.height);
    }
    else
    {
        context.attachTo (*window);
    }

    if (! context.isAttached())
        return false;

    // The GL thread creates the context on its first frame; keep asking for one.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutSeconds * 1000.0;
    // Polls every 5 ms; a timeout of 30 seconds sets the deadline 30000 ms ahead. contextCreated
    // is set on the GL thread only after onContextCreated has finished.
    while (! contextCreated.load())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        context.triggerRepaint();
        juce::Thread::sleep (5);
    }
    return true;
}

PixelImage GlTestHarness::renderFrame (const std::function<void()>& render)
{
    PixelImage image;
    run ([&]
    {
        GLint target = 0;
        // The framebuffer bound at the start of the frame is the one read afterwards, whichever it
        // is.
        glGetIntegerv (GL_FRAMEBUFFER_BINDING, &target);
        render();
        image = readPixels ((GLuint) target, options.width, options.height);
    });
    // Empty when run refused the call or timed out.
    return image;
}

void GlTestHarness::close()
{
    if (context.getTargetComponent() != nullptr)
        context.detach();
    // Cleared so run refuses calls until the next open creates a context again.
    contextCreated = false;
}

bool GlTestHarness::run (std::function<void()> fn, double timeoutSeconds)
{
    if (! contextCreated.load())
        return false;
    return kavo::dev::callOnGlThread (context, std::move (fn), timeoutSeconds);
}

void GlTestHarness::newOpenGLContextCreated()
{
    kavo::dev::keepGlDriversLoaded();
    if (onContextCreated)
        onContextCreated();
    ++creations;
    // Set last, so open and run see the context only once the created hook is done. creations
    // counts every context made, reopenings included.
    contextCreated = true;
}

void GlTestHarness::renderOpenGL()
{
    if (onRender)
        onRender();
}

void GlTestHarness::openGLContextClosing()
{
    if (onContextClosing)
        onContextClosing();
}

PixelImage GlTestHarness::readPixels (GLuint framebuffer, int x, int y, int w, int h)
{
    PixelImage image;
    if (w <= 0 || h <= 0)
        return image;

    GLint previous = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &previous);
    // The previous binding is saved and restored, so a read in the middle of drawing leaves it
    // unchanged.
    glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);

    std::vector<uint8_t> bottomUp ((size_t) w * (size_t) h * 4);
    // Rows are read with no padding, matching the w * 4 bytes per row of the buffer.
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    glReadPixels (x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) previous);

    image.width = w;
    image.height = h;
    image.rgba.resize (bottomUp.size());
    const size_t row = (size_t) w * 4;
    // GL rows start at the bottom, so image row r comes from GL row h - 1 - r. With h = 4, the top
    // row is GL row 3.
    for (int r = 0; r < h; ++r)
        std::copy_n (bottomUp.data() + (size_t) (h - 1 - r) * row, row, image.rgba.data() + (size_t) r * row);
    return image;
}

GlObjectCount GlTestHarness::countLiveObjects (GLuint maxName)
{
    GlObjectCount count;
    // Only names 1..maxName are probed, so objects with larger names are not counted.
    for (GLuint name = 1; name <= maxName; ++name)
    {
        count.programs += glIsProgram (name) ? 1 : 0;
        count.buffers += glIsBuffer (name) ? 1 : 0;
        count.textures += glIsTexture (name) ? 1 : 0;
        count.framebuffers += glIsFramebuffer (name) ? 1 : 0;
    }
    return count;
}

juce::String GlTestHarness::versionString()
{
    const auto* text = glGetString (GL_VERSION);
    // Empty when glGetString returns null.
    return text != nullptr ? juce::String ((const char*) text) : juce::String();
}

bool GlTestHarness::savePng (const PixelImage& image, const juce::File& file)
{
    if (image.isEmpty() || ! file.getParentDirectory().createDirectory())
        return false;
    // The old file is deleted because juce::FileOutputStream writes at the end of an existing
    // file.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    if (! stream.openedOk())
        return false;
    return juce::PNGImageFormat().writeImageToStream (image.toImage(), stream);
}

juce::File glSnapshotFolder()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("KAVO_SNAPSHOT_DIR", {});
    // KAVO_SNAPSHOT_DIR, when set, replaces the default folder gl-snapshots in the working
    // directory.
    if (fromEnvironment.isNotEmpty())
        return juce::File (fromEnvironment);
    return juce::File::getCurrentWorkingDirectory().getChildFile ("gl-snapshots");
}

} // namespace kavo::test
