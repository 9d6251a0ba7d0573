// kavo-snapshot: renders tiles through the canvas frame loop at a fixed time
// step, fed through the real processor by an audio file or the demo loop, and
// writes every k-th frame as a PNG. A development tool: it needs an
// X server with GLX (Xvfb with Mesa will do).

#include "engine/KavoProcessor.h"
#include "render/Canvas.h"
#include "render/LayoutShapes.h"
#include "render/Palette.h"
#include "tools/common/DemoLoop.h"
#include "tools/common/GlThreadCall.h"
#include "tools/common/GlWindow.h"
#include "tools/common/HeadlessDisplay.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using namespace juce::gl;

// Argument errors, and also an unreadable audio file or output folder, exit with 2; a missing
// display, context or frame after setup exits with 1.
constexpr int badArguments = 2;
constexpr int runFailed = 1;
// How long run waits for the context while it keeps asking for repaints; each frame's GL call gets
// frameTimeoutSeconds before run gives up on it.
constexpr double contextTimeoutSeconds = 30.0;
constexpr double frameTimeoutSeconds = 60.0;
// The largest side parseSize accepts; the --size error message quotes the same value.
constexpr int maxSide = 8192;

// Printed to stdout only for --help; errors go to stderr through fail, which points back here.
const char* const usage =
    "usage: kavo-snapshot --out DIR [options]\n"
    "  --tiles IDS      comma-separated tile ids (default 1); -1 is an empty tile\n"
    "  --shape N        layout shape 0..19 (default 9)\n"
    "  --palette N      palette 0..13 (default 0)\n"
    "  --size WxH       picture size in pixels, 8x8 to 8192x8192 (default 1280x720)\n"
    "  --audio FILE     audio file to play (default: the demo loop)\n"
    "  --frames N       frames to render (default 120)\n"
    "  --fps N          frames per second of the fixed time step (default 60)\n"
    "  --every K        write every K-th frame (default 30)\n"
    "  --bar            leave the editor's 34-pixel bar strip free, as in the editor\n"
    "  --out DIR        folder for the PNG files (created when missing)\n";

// --- Arguments -------------------------------------------------------------

struct Options
{
    // A --tiles value replaces the whole list rather than adding to it.
    std::vector<int> tiles { 1 };
    int shape = 9;
    int palette = 0;
    int width = 1280, height = 720;
    juce::String audioPath;
    int frames = 120;
    int fps = 60;
    int every = 30;
    bool bar = false;
    juce::String outPath;
    bool help = false;
};

// A whole decimal integer in lo..hi, nothing else.
bool parseInteger (const juce::String& text, long lo, long hi, int& out)
{
    // At most 12 characters, so strtol either returns the exact value or clamps to LONG_MAX or
    // LONG_MIN, and both lie outside every range used here.
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || trimmed.length() > 12)
        return false;
    // The sign is stripped only for the digit check; strtol still reads the whole trimmed text, so
    // " +42 " gives 42, while "-", "4x" and "1.5" are rejected.
    const auto body = trimmed.startsWithChar ('-') || trimmed.startsWithChar ('+') ? trimmed.substring (1) : trimmed;
    if (body.isEmpty() || ! body.containsOnly ("0123456789"))
        return false;
    const long value = std::strtol (trimmed.toRawUTF8(), nullptr, 10);
    if (value < lo || value > hi)
        return false;
    out = (int) value;
    return true;
}

// Accepts 1 to 64 ids, each in -1..999; one bad piece rejects the whole list and leaves out partly
// filled, which callers discard along with the error.
bool parseTiles (const juce::String& text, std::vector<int>& out)
{
    juce::StringArray pieces;
    pieces.addTokens (text, ",", "");
    if (pieces.isEmpty() || pieces.size() > 64)
        return false;
    out.clear();
    for (const auto& piece : pieces)
    {
        int id = 0;
        if (! parseInteger (piece, -1, 999, id))
            return false;
        out.push_back (id);
    }
    return true;
}

// Splits at the first 'x' after lowering the case, so "1280X720" works; "x720" fails because x
// must be above 0, and "12x34x5" fails because "34x5" is not a number.
bool parseSize (const juce::String& text, int& w, int& h)
{
    const auto lower = text.trim().toLowerCase();
    const int x = lower.indexOfChar ('x');
    return x > 0 && parseInteger (lower.substring (0, x), 8, maxSide, w)
           && parseInteger (lower.substring (x + 1), 8, maxSide, h);
}

// Fills options from the command line; returns an error message, empty when fine.
juce::String parseArguments (const juce::StringArray& args, Options& options)
{
    // Options are applied left to right, so a repeated option keeps its last value.
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& name = args[i];
        // Returns at once, so arguments after --help are never checked and --out is not required.
        if (name == "--help" || name == "-h")
        {
            options.help = true;
            return {};
        }
        if (name == "--bar")
        {
            options.bar = true;
            continue;
        }

        const bool takesValue = name == "--tiles" || name == "--shape" || name == "--palette" || name == "--size"
                                || name == "--audio" || name == "--frames" || name == "--fps" || name == "--every"
                                || name == "--out";
        if (! takesValue)
            return "unknown option '" + name + "'";
        // A following "--" word counts as a missing value, so "--out --bar" is an error; a single
        // dash is allowed, so "--tiles -1" still works.
        if (i + 1 >= args.size() || args[i + 1].startsWith ("--"))
            return name + " needs a value";
        // Advances past the value so the loop does not read it as an option name.
        const auto value = args[++i];

        // --audio and --out store their text unchecked, so ok stays true for them.
        bool ok = true;
        if (name == "--tiles")
            ok = parseTiles (value, options.tiles);
        else if (name == "--shape")
            ok = parseInteger (value, 0, kavo::numLayoutShapes - 1, options.shape);
        else if (name == "--palette")
            ok = parseInteger (value, 0, kavo::numPalettes - 1, options.palette);
        else if (name == "--size")
            ok = parseSize (value, options.width, options.height);
        else if (name == "--frames")
            ok = parseInteger (value, 1, 1000000, options.frames);
        else if (name == "--fps")
            ok = parseInteger (value, 1, 1000, options.fps);
        else if (name == "--every")
            ok = parseInteger (value, 1, 1000000, options.every);
        else if (name == "--audio")
            options.audioPath = value;
        else if (name == "--out")
            options.outPath = value;

        if (! ok)
        {
            if (name == "--tiles")
                return "bad --tiles '" + value + "': expected comma-separated ids from -1 to 999";
            if (name == "--size")
                return "bad --size '" + value + "': expected WxH with each side from 8 to " + juce::String (maxSide);
            if (name == "--shape")
                return "bad --shape '" + value + "': expected 0 to " + juce::String (kavo::numLayoutShapes - 1);
            if (name == "--palette")
                return "bad --palette '" + value + "': expected 0 to " + juce::String (kavo::numPalettes - 1);
            if (name == "--fps")
                return "bad --fps '" + value + "': expected 1 to 1000";
            // Only --frames and --every reach this fallback, and both share the range 1 to
            // 1000000.
            return "bad " + name + " '" + value + "': expected a whole number from 1 to 1000000";
        }
    }

    // Checked after the loop, so --out may appear anywhere on the command line.
    if (options.outPath.isEmpty())
        return "--out DIR is required";
    // Frames are numbered 1..frames and kept when frame % every is 0, so --every 200 with --frames
    // 120 would keep nothing.
    if (options.every > options.frames)
        return "--every " + juce::String (options.every) + " writes no frame within --frames "
               + juce::String (options.frames);
    return {};
}

// Makes the folder when missing and checks that a file can be written into it.
juce::String prepareOutputFolder (const juce::File& folder)
{
    // Checked first so that a file in the way gets its own message instead of the generic create
    // failure.
    if (folder.existsAsFile())
        return "--out '" + folder.getFullPathName() + "' is a file, not a folder";
    if (! folder.createDirectory().wasOk())
        return "cannot create the folder '" + folder.getFullPathName() + "'";
    // A name that does not exist yet, so the write test never overwrites a file already in the
    // folder.
    const auto probe = folder.getNonexistentChildFile (".kavo-snapshot-probe", "");
    if (! probe.replaceWithText ("probe"))
        return "cannot write into '" + folder.getFullPathName() + "'";
    probe.deleteFile();
    return {};
}

// --- Audio -----------------------------------------------------------------

// Reads the first seconds of a file as stereo; returns an error message, empty when fine.
juce::String loadAudio (const juce::File& file, double seconds, juce::AudioBuffer<float>& out, double& rate)
{
    if (! file.existsAsFile())
        return "cannot read audio file '" + file.getFullPathName() + "': no such file";

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return "cannot read audio file '" + file.getFullPathName() + "': not an audio format this tool reads";
    // The negated comparison also rejects a NaN sample rate, which a plain "< 8000" would let
    // through.
    if (reader->lengthInSamples <= 0 || reader->numChannels < 1 || ! (reader->sampleRate >= 8000.0))
        return "cannot read audio file '" + file.getFullPathName() + "': empty or without a usable sample rate";

    rate = reader->sampleRate;
    // Reads only what the run needs, rounded up, or the whole file if that is shorter; 2.1 s at 48
    // kHz is 100800 samples.
    const int length = (int) std::min ((juce::int64) std::ceil (seconds * rate), reader->lengthInSamples);
    out.setSize (2, length);
    // The reader fills the right channel only from a stereo or wider source; a mono file fills
    // channel 0 alone, and the next step copies it to channel 1.
    if (! reader->read (&out, 0, length, 0, true, reader->numChannels > 1))
        return "cannot read audio file '" + file.getFullPathName() + "': read failed";
    if (reader->numChannels == 1)
        out.copyFrom (1, 0, out, 0, 0, length);
    return {};
}

// --- Rendering -------------------------------------------------------------

// Renders the frames: audio into the processor, the canvas into an offscreen
// framebuffer of the picture's size, pixels back for the frames to keep.
class SnapshotSession : private juce::OpenGLRenderer
{
public:
    // The processor is prepared before the canvas is built on it, and the canvas is configured
    // before the context is attached, so the first GL callback sees the final settings.
    SnapshotSession (const Options& o, juce::AudioBuffer<float>&& audioToPlay, double rate)
        : options (o), audio (std::move (audioToPlay)), sampleRate (rate)
    {
        // One sample more than the largest per-frame share run can hand over; 44100 Hz at 60 fps
        // gives ceil(735) + 1 = 736.
        samplesPerFrameMax = (int) std::ceil (sampleRate / options.fps) + 1;
        processor.prepareToPlay (sampleRate, samplesPerFrameMax);

        canvas = std::make_unique<kavo::Canvas> (&processor);
        // The canvas reads the clock on the GL thread while run writes it on the driver thread,
        // hence the atomic.
        canvas->clock = [this] { return frameClock.load(); };
        canvas->layoutShape.store (options.shape);
        canvas->paletteIndex.store (options.palette);
        canvas->chromeHidden.store (! options.bar);
        canvas->setTiles (options.tiles);

        // This object is the renderer, so the three overrides below run on the GL thread.
        kavo::dev::attachGlRenderer (context, *this, window, options.width, options.height);
    }

    // Detaching first lets openGLContextClosing release the framebuffer and the canvas's GL state
    // while the canvas and window still exist.
    ~SnapshotSession() override
    {
        context.detach();
        window.removeFromDesktop();
    }

    // Driver thread: renders every frame; returns an error message, empty when fine.
    juce::String run()
    {
        // A repaint every 5 ms prompts the context to start; newOpenGLContextCreated sets
        // contextReady from the GL thread.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + contextTimeoutSeconds * 1000.0;
        while (! contextReady.load())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return "no OpenGL context within " + juce::String (contextTimeoutSeconds, 0)
                       + " s: is the X server running with GLX?";
            context.triggerRepaint();
            juce::Thread::sleep (5);
        }

        const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (options.outPath));
        juce::AudioBuffer<float> block (2, samplesPerFrameMax);
        juce::MidiBuffer midi;
        int64_t played = 0;

        for (int frame = 1; frame <= options.frames; ++frame)
        {
            // This frame's share of the audio, looped when the file is shorter.
            const auto due = (int64_t) std::llround ((double) frame * sampleRate / options.fps);
            // Each frame takes the gap between the rounded cumulative target and what was already
            // played, so rounding never drifts; at 48000 Hz and 7 fps, frames 1 to 4 get 6857,
            // 6857, 6857 and 6858 samples.
            const int count = (int) juce::jlimit<int64_t> (0, samplesPerFrameMax, due - played);
            if (count > 0)
            {
                // Avoiding reallocation keeps the buffer's full-size memory, so shrinking or
                // growing within samplesPerFrameMax never allocates.
                block.setSize (2, count, false, false, true);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < count; ++i)
                        block.setSample (c, i, audio.getSample (c, (int) ((played + i) % audio.getNumSamples())));
                processor.processBlock (block, midi);
                played += count;
            }

            // Set before the frame is drawn; the clock starts at 1 s, so frame 1 at 60 fps sees
            // about 1.0167 s.
            frameClock.store (1.0 + (double) frame / options.fps);
            // With --every 30 and --frames 120, frames 30, 60, 90 and 120 are kept.
            const bool keep = frame % options.every == 0;
            // Blocks until drawFrame has run on the GL thread, or fails after frameTimeoutSeconds.
            if (! renderFrame (keep))
                return "frame " + juce::String (frame) + " did not render within "
                       + juce::String (frameTimeoutSeconds, 0) + " s";
            // Read only after renderFrame returned, when drawFrame has copied the canvas's glReady
            // into it.
            if (! programsBuilt)
                return "the shader programs did not build on this OpenGL context ("
                       + juce::String (glVersion) + ")";

            if (keep)
            {
                // %04d pads to four digits, so frame 30 becomes frame-0030.png; numbers of five
                // digits or more just grow longer.
                const auto file = folder.getChildFile (juce::String::formatted ("frame-%04d.png", frame));
                if (! writePng (file))
                    return "cannot write '" + file.getFullPathName() + "'";
                std::printf ("wrote %s\n", file.getFullPathName().toRawUTF8());
            }
        }
        return {};
    }

private:
    bool renderFrame (bool keepPixels)
    {
        return kavo::dev::callOnGlThread (context, [this, keepPixels] { drawFrame (keepPixels); },
                                          frameTimeoutSeconds);
    }

    // GL thread.
    void drawFrame (bool keepPixels)
    {
        // When the canvas has no programs, nothing is drawn, and run reports the GL version.
        programsBuilt = canvas->glReady;
        if (! programsBuilt)
            return;

        // The canvas sizes its target from the window and the display scale.
        const double scale = context.getRenderingScale() > 0.0 ? context.getRenderingScale() : 1.0;
        const int w = kavo::targetPixels (window.getWidth(), scale);
        const int h = kavo::targetPixels (window.getHeight(), scale);
        // The framebuffer is rebuilt only when the target size changes, for example when the
        // rendering scale differs from the previous frame.
        if (target == nullptr || target->getWidth() != w || target->getHeight() != h)
        {
            target = std::make_unique<juce::OpenGLFrameBuffer>();
            target->initialise (context, w, h);
        }

        glBindFramebuffer (GL_FRAMEBUFFER, target->getFrameBufferID());
        glViewport (0, 0, w, h);
        canvas->renderOpenGL();

        if (keepPixels)
        {
            pixelWidth = w;
            pixelHeight = h;
            pixels.resize ((size_t) w * (size_t) h * 4);
            // Packs rows tightly at w * 4 bytes, matching the row arithmetic in writePng.
            glPixelStorei (GL_PACK_ALIGNMENT, 1);
            // glReadPixels returns rows bottom-up, which writePng flips.
            glReadPixels (0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        }
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
    }

    // Driver thread: the last kept frame, rows flipped to top-down.
    bool writePng (const juce::File& file) const
    {
        // An RGB image drops the alpha channel; it is not cleared because every pixel is written
        // below.
        juce::Image image (juce::Image::RGB, pixelWidth, pixelHeight, false);
        {
            // The inner scope ends the bitmap access before the image is encoded.
            juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < pixelHeight; ++y)
            {
                // Output row y reads GL row pixelHeight - 1 - y, so the top of the picture comes
                // first.
                const uint8_t* row = pixels.data() + (size_t) (pixelHeight - 1 - y) * (size_t) pixelWidth * 4;
                for (int x = 0; x < pixelWidth; ++x)
                    bitmap.setPixelColour (x, y, juce::Colour (row[x * 4], row[x * 4 + 1], row[x * 4 + 2]));
            }
        }
        // JUCE's FileOutputStream appends to an existing file, so a PNG left from an earlier run
        // is deleted first.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
    }

    // contextReady is stored last, so once run sees it, the canvas callback has run and glVersion
    // is set.
    void newOpenGLContextCreated() override
    {
        canvas->newOpenGLContextCreated();
        const auto* version = glGetString (GL_VERSION);
        glVersion = version != nullptr ? (const char*) version : "unknown version";
        kavo::dev::keepGlDriversLoaded();
        contextReady.store (true);
    }

    // Empty, because frames are drawn only through renderFrame on the driver's schedule.
    void renderOpenGL() override {}

    // The framebuffer is freed while the context is still current, before the canvas releases its
    // own GL state.
    void openGLContextClosing() override
    {
        target.reset();
        canvas->openGLContextClosing();
    }

    const Options options;
    juce::AudioBuffer<float> audio;
    const double sampleRate;
    int samplesPerFrameMax = 1;
    // Declared before canvas, so it is destroyed after the canvas that holds a pointer to it.
    KavoProcessor processor;
    std::unique_ptr<kavo::Canvas> canvas;
    std::atomic<double> frameClock { 1.0 };
    juce::Component window;  // the context's target; it paints nothing itself
    juce::OpenGLContext context;
    std::atomic<bool> contextReady { false };

    // GL thread while a frame runs; read by the driver after it finished.
    std::unique_ptr<juce::OpenGLFrameBuffer> target;
    bool programsBuilt = false;
    juce::String glVersion;
    std::vector<uint8_t> pixels;
    int pixelWidth = 0, pixelHeight = 0;
};

int fail (int code, const juce::String& message)
{
    std::fprintf (stderr, "kavo-snapshot: %s\n", message.toRawUTF8());
    if (code == badArguments)
        std::fprintf (stderr, "run kavo-snapshot --help for the options\n");
    return code;
}

} // namespace

// The order is arguments, audio, output folder, display, then JUCE; each check fails before any
// window or GL context exists.
int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Options options;
    // Parsed before the help check; --help returns no error early, so it never needs --out.
    if (const auto error = parseArguments (args, options); error.isNotEmpty())
        return fail (badArguments, error);
    if (options.help)
    {
        std::fputs (usage, stdout);
        return 0;
    }

    // Audio for the run, looped when shorter: the file or the demo loop.
    double rate = kavo::dev::demoLoopSampleRate;
    juce::AudioBuffer<float> audio;
    if (options.audioPath.isNotEmpty())
    {
        // A tenth of a second more than the frames cover; 120 frames at 60 fps read 2.1 s.
        const double seconds = (double) options.frames / options.fps + 0.1;
        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (options.audioPath));
        if (const auto error = loadAudio (file, seconds, audio, rate); error.isNotEmpty())
            return fail (badArguments, error);
    }
    else
    {
        audio = kavo::dev::demoLoopBuffer();  // wraps without a click
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (options.outPath));
    if (const auto error = prepareOutputFolder (folder); error.isNotEmpty())
        return fail (badArguments, error);

    // Checked before JUCE's GUI starts, so a missing display gives a message instead of a failed
    // window.
    const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    if (display.isEmpty())
        return fail (runFailed, "no X display: set DISPLAY (for example run under Xvfb with GLX)");
    kavo::dev::WindowManagerAtoms atoms;
    if (! atoms.connected())
        return fail (runFailed, "cannot open the X display '" + display + "'");

    juce::ScopedJuceInitialiser_GUI juce;
    auto session = std::make_unique<SnapshotSession> (options, std::move (audio), rate);

    // Frames are driven from their own thread while this one runs JUCE's
    // message loop, which the window and the GL context rely on.
    juce::String error;
    // error is written only on this thread and read only after join, so it needs no lock.
    std::thread driver ([&session, &error]
    {
        error = session->run();
        // Ends runDispatchLoop on the main thread whether run succeeded or failed.
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    // The session is destroyed after the driver has finished and on the message thread, where
    // detaching the context and removing the window take place.
    driver.join();
    session.reset();

    if (error.isNotEmpty())
        return fail (runFailed, error);
    return 0;
}
