// Starts the built standalone program the way a user would on a machine without a
// sound card: an audition file, a start-up tile list, a fresh home folder. Reads
// its window through Xlib, checks that the bar and moving tiles appear, and closes
// the window as a user does.

#include "app/StandaloneSettings.h"
#include "engine/KavoProcessor.h"
#include "support/FilmProbe.h"
#include "support/StandaloneProgram.h"
#include "support/TempFolder.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

using kavo::test::StandaloneProgram;
using kavo::test::TempFolder;

// A stereo tone whose level swells and falls over 2.7 s, so a level meter reads
// differently at any two moments a second apart.
void writeAudition (const juce::File& file)
{
    constexpr double rate = 48000.0;
    const int length = (int) (rate * 5.4);
    juce::AudioBuffer<float> audio (2, length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double level = 0.03 + 0.9 * std::abs (std::sin (juce::MathConstants<double>::pi * t / 2.7));
        audio.setSample (0, i, (float) (level * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)));
        audio.setSample (1, i, (float) (level * std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t)));
    }
    ASSERT_TRUE (kavo::test::writeWav (file, audio, rate, 16));
}

// The standalone wrapper's settings with a saved plug-in state that turns the
// starfield and glow off: what then moves in the tiles is driven by the audio.
void writeSettings (const juce::File& home)
{
    KavoProcessor processor;
    processor.state.setProperty ("layout", 0, nullptr);
    processor.state.setProperty ("palette", 2, nullptr);
    processor.state.setProperty ("glow", 0.0, nullptr);
    processor.state.setProperty ("stars", 0.0, nullptr);
    processor.state.setProperty ("tiles", "100", nullptr);
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    // The program's own file name and format, in the given home's ~/.config.
    const auto options = standaloneSettingsOptions();
    juce::PropertiesFile settings (home.getChildFile (".config").getChildFile (options.getDefaultFile().getFileName()),
                                   options);
    settings.setValue ("shouldMuteInput", "0");
    settings.setValue ("filterState", state.toBase64Encoding());
    ASSERT_TRUE (settings.save());
}

using Variables = std::vector<std::pair<std::string, std::string>>;

// A home folder with the audition file and the stored settings; the variables that
// start the program on them with a level meter.
Variables prepareHome (const juce::File& home)
{
    const juce::File audition = home.getChildFile ("audition.wav");
    writeAudition (audition);
    writeSettings (home);
    return { { "KAVO_AUDITION", audition.getFullPathName().toStdString() }, { "KAVO_TILES", "100" } };
}

struct Shot
{
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB

    uint32_t at (int x, int y) const { return pixels[(size_t) (y * width + x)]; }
};

class XSession
{
public:
    XSession() : display (XOpenDisplay (nullptr))
    {
        // A window that goes away while it is read must not end the test.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        if (display != nullptr)
        {
            // JUCE only offers the close protocol when its atoms exist as it starts, which
            // on a bare X server without a window manager they do not yet.
            protocols = XInternAtom (display, "WM_PROTOCOLS", False);
            deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
            XSync (display, False);
        }
    }
    ~XSession()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // The window titled "KAVO" of the given process once it is mapped (other tests
    // may run the program at the same time).
    std::optional<Window> findWindow (Window parent, pid_t pid)
    {
        Window root = 0, parentOut = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, parent, &root, &parentOut, &children, &count) == 0)
            return std::nullopt;
        std::optional<Window> found;
        for (unsigned int i = 0; i < count && ! found; ++i)
        {
            // The name is UTF-8, which XFetchName does not return: compare the bytes.
            XTextProperty name {};
            if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
            {
                XWindowAttributes attributes {};
                if (std::string ((const char*) name.value, name.nitems) == "KAVO" && windowPid (children[i]) == pid
                    && XGetWindowAttributes (display, children[i], &attributes) != 0
                    && attributes.map_state == IsViewable)
                    found = children[i];
                XFree (name.value);
            }
            if (! found)
                found = findWindow (children[i], pid);
        }
        if (children != nullptr)
            XFree (children);
        return found;
    }

    long windowPid (Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), 0, 1, False,
                                XA_CARDINAL, &type, &format, &count, &remaining, &data)
                == Success
            && data != nullptr && count == 1 && format == 32)
            pid = (long) *reinterpret_cast<unsigned long*> (data);
        if (data != nullptr)
            XFree (data);
        return pid;
    }

    Shot capture (Window window)
    {
        Shot shot;
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, window, &attributes) == 0)
            return shot;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
        XImage* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned) attributes.width,
                                   (unsigned) attributes.height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return shot;
        shot.width = attributes.width;
        shot.height = attributes.height;
        shot.pixels.resize ((size_t) (shot.width * shot.height));
        for (int row = 0; row < shot.height; ++row)
            for (int col = 0; col < shot.width; ++col)
                shot.pixels[(size_t) (row * shot.width + col)] = (uint32_t) XGetPixel (image, col, row) & 0xffffffu;
        XDestroyImage (image);
        return shot;
    }

    void close (Window window)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) deleteWindow;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
        XFlush (display);
    }

    Display* display = nullptr;
    Atom protocols = 0;
    Atom deleteWindow = 0;
};

// The first row of the editor's bar: a row mostly in the bar colour.
int findBarRow (const Shot& shot)
{
    for (int y = 0; y < shot.height; ++y)
    {
        int matches = 0;
        for (int x = 0; x < shot.width; ++x)
            matches += shot.at (x, y) == 0x0b0b0fu ? 1 : 0;
        if (matches > shot.width / 2)
            return y;
    }
    return -1;
}
} // namespace

TEST (StandaloneEndToEnd, AuditionMovesTheTilesWithoutASoundCard)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "the standalone program needs a display";

    TempFolder home;
    const Variables variables = prepareHome (home.folder);

    XSession screen;
    ASSERT_NE (screen.display, nullptr);
    StandaloneProgram program (home.folder, variables);
    ASSERT_TRUE (program.isStarted());

    std::optional<Window> window;
    const auto start = Clock::now();
    while (! window && ! program.hasEnded() && Clock::now() - start < std::chrono::seconds (60))
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        window = screen.findWindow (DefaultRootWindow (screen.display), program.processId());
    }
    ASSERT_TRUE (window.has_value()) << "no window";

    // Let the first frames and the meter ballistics settle.
    std::this_thread::sleep_for (std::chrono::seconds (3));
    const Shot first = screen.capture (*window);
    std::this_thread::sleep_for (std::chrono::seconds (1));
    const Shot second = screen.capture (*window);
    ASSERT_GT (first.width, 0);
    ASSERT_EQ (first.width, second.width);
    ASSERT_EQ (first.height, second.height);
    EXPECT_FALSE (program.hasEnded());

    const int bar = findBarRow (first);
    ASSERT_GE (bar, 0) << "no bar";
    EXPECT_EQ (findBarRow (second), bar);

    // The tile area: not blank, and the meter has moved with the audition.
    const int top = bar + 34;
    ASSERT_LT (top + 100, first.height);
    const uint32_t background = first.at (first.width / 2, first.height - 3);
    int lit = 0, changed = 0, total = 0;
    for (int y = top; y < first.height - 20; ++y)
    {
        for (int x = 0; x < first.width; ++x)
        {
            ++total;
            lit += first.at (x, y) != background ? 1 : 0;
            changed += first.at (x, y) != second.at (x, y) ? 1 : 0;
        }
    }
    EXPECT_GT (lit, total / 200) << "the tile area is blank";
    EXPECT_GT (changed, 200) << "nothing moved between the two screenshots";

    screen.close (*window);
    EXPECT_TRUE (program.waitForExit (std::chrono::seconds (30)));
}

// KAVO_FILM works in the standalone program as in the plug-in: a second of film
// lands in ~/Videos/KAVO while the program plays its audition file.
TEST (StandaloneEndToEnd, FilmsTheFirstSecondWhenAskedTo)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "the standalone program needs a display";
    if (! kavo::test::filmProbeAvailable())
        GTEST_SKIP() << "built without FFmpeg: no film is written";

    TempFolder home;
    Variables variables = prepareHome (home.folder);
    variables.push_back ({ "KAVO_FILM", "1" });
    variables.push_back ({ "KAVO_FILM_SIZE", "2" });

    XSession screen;
    ASSERT_NE (screen.display, nullptr);
    StandaloneProgram program (home.folder, variables);
    ASSERT_TRUE (program.isStarted());

    // The film is complete once it reads back with both streams and its length.
    const juce::File folder = home.folder.getChildFile ("Videos/KAVO");
    kavo::test::FilmProbe probe;
    const auto start = Clock::now();
    while (! program.hasEnded() && Clock::now() - start < std::chrono::seconds (180))
    {
        const auto films = folder.findChildFiles (juce::File::findFiles, false, "*.mp4");
        if (films.size() == 1 && (probe = kavo::test::probeFilm (films[0])).opened && probe.durationSeconds > 0.9)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }
    EXPECT_EQ (probe.width, 1080);
    EXPECT_EQ (probe.height, 1080);
    EXPECT_EQ (probe.audioCodec, "aac");
    EXPECT_NEAR (probe.durationSeconds, 1.0, 0.1);

    if (const auto window = screen.findWindow (DefaultRootWindow (screen.display), program.processId()))
        screen.close (*window);
    EXPECT_TRUE (program.waitForExit (std::chrono::seconds (30)));
}
