// Starts the built standalone program the way a user would on a machine without a
// sound card: an audition file, a start-up tile list, a fresh home folder. Reads
// its window through Xlib, checks that the bar and moving tiles appear, that the
// editor's keys work as soon as the window has the focus, and closes the window as a
// user does. Each test runs on an X server of its own. Every step waits for what it
// expects to see, with generous limits, so a slow or busy machine only makes it take
// longer.

#include "app/StandaloneSettings.h"
#include "engine/KavoProcessor.h"
#include "render/Content.h"
#include "support/FilmProbe.h"
#include "support/StandaloneProgram.h"
#include "support/TempFolder.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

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

// The loudness target of the plug-in state saved in the program's settings file in
// the given home, or -1 while it holds none.
int savedLoudnessTarget (const juce::File& home)
{
    const auto options = standaloneSettingsOptions();
    juce::PropertiesFile settings (home.getChildFile (".config").getChildFile (options.getDefaultFile().getFileName()),
                                   options);
    juce::MemoryBlock state;
    if (! state.fromBase64Encoding (settings.getValue ("filterState")))
        return -1;
    KavoProcessor processor;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    const juce::ScopedLock lock (processor.stateLock);
    return processor.state.getProperty ("target", -1);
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
    // A connection to the named display; none for an empty name.
    explicit XSession (const std::string& name) : display (name.empty() ? nullptr : XOpenDisplay (name.c_str()))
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

    // The window titled "KAVO" (or the given name) of the given process once it is
    // mapped (other tests may run the program at the same time).
    std::optional<Window> findWindow (Window parent, pid_t pid, const std::string& title = "KAVO")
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
                if (std::string ((const char*) name.value, name.nitems) == title && windowPid (children[i]) == pid
                    && XGetWindowAttributes (display, children[i], &attributes) != 0
                    && attributes.map_state == IsViewable)
                    found = children[i];
                XFree (name.value);
            }
            if (! found)
                found = findWindow (children[i], pid, title);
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

    // The window's bounds on the screen: x, y, width, height.
    std::optional<std::array<int, 4>> bounds (Window window)
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, window, &attributes) == 0)
            return std::nullopt;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
        return std::array<int, 4> { x, y, attributes.width, attributes.height };
    }

    Shot capture (Window window)
    {
        const auto b = bounds (window);
        return b ? capture ((*b)[0], (*b)[1], (*b)[2], (*b)[3]) : Shot {};
    }

    // What the screen shows in a rectangle.
    Shot capture (int x, int y, int width, int height)
    {
        Shot shot;
        XImage* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned) width, (unsigned) height,
                                   AllPlanes, ZPixmap);
        if (image == nullptr)
            return shot;
        shot.width = width;
        shot.height = height;
        shot.pixels.resize ((size_t) (shot.width * shot.height));
        for (int row = 0; row < shot.height; ++row)
            for (int col = 0; col < shot.width; ++col)
                shot.pixels[(size_t) (row * shot.width + col)] = (uint32_t) XGetPixel (image, col, row) & 0xffffffu;
        XDestroyImage (image);
        return shot;
    }

    // What a window manager does for a window that opens: give it the input focus.
    void focus (Window window)
    {
        XSetInputFocus (display, window, RevertToParent, CurrentTime);
        XFlush (display);
    }

    // A key press and release, delivered to the window as the X server delivers typing.
    void type (Window window, KeySym key)
    {
        XKeyEvent event {};
        event.display = display;
        event.window = window;
        event.root = DefaultRootWindow (display);
        event.time = CurrentTime;
        event.same_screen = True;
        event.keycode = XKeysymToKeycode (display, key);
        for (int type : { KeyPress, KeyRelease })
        {
            event.type = type;
            XSendEvent (display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, (XEvent*) &event);
        }
        XFlush (display);
    }

    // A left click at a screen position, sent as the X server's own input.
    void click (int x, int y)
    {
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
    }

    // A key going down or up, sent as the X server's own input: held down, it repeats
    // as the server's auto-repeat settings say.
    void key (KeySym key, bool down)
    {
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, key), down ? True : False, CurrentTime);
        XFlush (display);
    }

    // The X server's time now, in milliseconds: the time it gives a change of a
    // property of the root window.
    Time serverTime()
    {
        const Window root = DefaultRootWindow (display);
        XSelectInput (display, root, PropertyChangeMask);
        XChangeProperty (display, root, XInternAtom (display, "KAVO_TEST_TIME", False), XA_STRING, 8, PropModeAppend,
                         nullptr, 0);
        XEvent event;
        XWindowEvent (display, root, PropertyChangeMask, &event);
        return event.xproperty.time;
    }

    // Key presses reach this connection as well as the program from now on.
    void watchKeyPresses (Window window)
    {
        XSelectInput (display, window, KeyPressMask);
        XFlush (display);
    }

    // The key presses seen since the last call.
    int takeKeyPresses()
    {
        int presses = 0;
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            presses += event.type == KeyPress ? 1 : 0;
        }
        return presses;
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

// Captures the window until a shot shows what is expected; nothing when the limit
// passes or the program ends first.
std::optional<Shot> captureUntil (XSession& screen, Window window, StandaloneProgram& program,
                                  const std::function<bool (const Shot&)>& expected,
                                  std::chrono::seconds limit = std::chrono::seconds (120))
{
    const auto start = Clock::now();
    while (! program.hasEnded() && Clock::now() - start < limit)
    {
        Shot shot = screen.capture (window);
        if (shot.width > 0 && expected (shot))
            return shot;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    return std::nullopt;
}
// An X server of the test's own, with or without the GLX extension (as a remote or
// minimal X server may be). Nothing else draws or takes the input focus there: on a
// shared server another test's window that takes the focus swallows the keys typed
// into KAVO and makes JUCE close its menus. Xvfb picks a free display number itself
// and writes it to the given pipe once it accepts clients.
class OwnXServer
{
public:
    explicit OwnXServer (bool withGlx)
    {
        int fds[2];
        if (pipe (fds) != 0)
            return;
        std::vector<std::string> args = { "Xvfb", "-displayfd", std::to_string (fds[1]), "-screen", "0",
                                          "1280x800x24", "-nolisten", "tcp", withGlx ? "+extension" : "-extension",
                                          "GLX" };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addclose (&actions, fds[0]);
        const bool spawned = posix_spawnp (&pid, "Xvfb", &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
        close (fds[1]);
        if (! spawned)
        {
            pid = 0;
            close (fds[0]);
            return;
        }

        // The number arrives as a line once the server is ready; a server that ends
        // closes the pipe first.
        std::string number;
        char c = 0;
        while (read (fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close (fds[0]);
        if (! number.empty())
            name = ":" + number;
    }

    ~OwnXServer()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    std::string name;  // empty when no server could be started
    pid_t pid = 0;
};
// Waits for a condition, checking it every 50 ms; false when it still fails after limit.
template <typename Condition>
bool waitFor (Condition&& condition, std::chrono::milliseconds limit = std::chrono::seconds (30))
{
    const auto end = Clock::now() + limit;
    while (! condition())
    {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return true;
}

bool near (uint32_t colour, uint32_t expected, int tolerance = 6)
{
    for (int shift : { 0, 8, 16 })
        if (std::abs ((int) ((colour >> shift) & 0xffu) - (int) ((expected >> shift) & 0xffu)) > tolerance)
            return false;
    return true;
}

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

// The horizontal extents [left, right) of the editor in a shot: the run of bar
// colour along a row inside the bar.
std::pair<int, int> editorExtent (const Shot& shot, int barRow)
{
    int left = -1, right = -1;
    for (int x = 0; x < shot.width; ++x)
    {
        if (shot.at (x, barRow + 2) == 0x0b0b0fu)
        {
            if (left < 0)
                left = x;
            right = x + 1;
        }
    }
    return { left, right };
}

// The x ranges of the bar's labels, left to right: columns with bright pixels in the
// bar, grouped where less than 12 dark columns separate them.
std::vector<std::pair<int, int>> barLabels (const Shot& shot, int barRow)
{
    const auto [left, right] = editorExtent (shot, barRow);
    std::vector<std::pair<int, int>> labels;
    for (int x = left; x < right; ++x)
    {
        bool bright = false;
        for (int y = barRow + 6; y < barRow + 28 && ! bright; ++y)
        {
            const uint32_t c = shot.at (x, y);
            bright = ((c >> 16) & 0xffu) > 0x40u || ((c >> 8) & 0xffu) > 0x40u || (c & 0xffu) > 0x40u;
        }
        if (! bright)
            continue;
        if (! labels.empty() && x - labels.back().second < 12)
            labels.back().second = x + 1;
        else
            labels.push_back ({ x, x + 1 });
    }
    return labels;
}

// The width of the widest label between the ">" button, which ends 288 pixels into
// the editor, and LAYOUT, the sixth label from the right: the bar's status text.
int statusWidth (const Shot& shot, int barRow)
{
    const auto labels = barLabels (shot, barRow);
    const int left = editorExtent (shot, barRow).first;
    int width = 0;
    for (size_t i = 0; i + 6 < labels.size(); ++i)
        if (labels[i].first >= left + 290)
            width = std::max (width, labels[i].second - labels[i].first);
    return width;
}

// Pixels of the tile area drawn in a clearly red colour.
int redPixels (const Shot& shot, int top)
{
    int count = 0;
    for (int y = top; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
        {
            const uint32_t c = shot.at (x, y);
            const int r = (int) ((c >> 16) & 0xffu), g = (int) ((c >> 8) & 0xffu), b = (int) (c & 0xffu);
            count += r > 150 && g < 120 && b < 150 ? 1 : 0;
        }
    return count;
}

// A home folder with the audition file and the saved settings (one level meter,
// palette "ice", no starfield or glow), and a connection to the X server.
class StandaloneEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeAudition (audition);
        writeSettings (home.folder);
        ASSERT_NE (screen.display, nullptr) << "no X server of our own (is Xvfb installed?)";
    }

    // The program's window once it is mapped, or nothing when it ends or takes more
    // than two minutes (a loaded machine with sanitizers is slow to start it).
    std::optional<Window> waitForWindow (StandaloneProgram& program)
    {
        std::optional<Window> window;
        waitFor ([&] { return (window = screen.findWindow (DefaultRootWindow (screen.display), program.processId()))
                                  .has_value()
                              || program.hasEnded(); },
                 std::chrono::seconds (120));
        return window;
    }

    // A window that shows the bar: where it lies on the screen (x, y, width, height)
    // and the bar's row in it.
    struct WindowWithBar
    {
        Window window;
        std::array<int, 4> bounds;
        int bar;
    };

    // The program's window once it shows the bar, or nothing when no window or no bar
    // comes.
    std::optional<WindowWithBar> waitForBar (StandaloneProgram& program)
    {
        const std::optional<Window> window = waitForWindow (program);
        if (! window.has_value())
            return std::nullopt;
        const std::optional<Shot> shot = captureUntil (screen, *window, program, [] (const Shot& s)
        { return findBarRow (s) >= 0; });
        const auto bounds = screen.bounds (*window);
        if (! shot.has_value() || ! bounds.has_value())
            return std::nullopt;
        return WindowWithBar { *window, *bounds, findBarRow (*shot) };
    }

    // Films with the program from the first F, made by startFilm on the focused
    // window, until F is typed again: the only film written holds what was drawn in
    // between, on ticks of 1/60 s, with its sound.
    void filmFromTheFKey (const std::function<void (Window)>& startFilm)
    {
        if (! kavo::test::filmProbeAvailable())
            GTEST_SKIP() << "built without FFmpeg: no film is written";

        StandaloneProgram program (home.folder, { { "DISPLAY", server.name },
                                                  { "KAVO_AUDITION", audition.getFullPathName().toStdString() },
                                                  { "KAVO_TILES", "100" },
                                                  { "KAVO_FILM_SIZE", "2" } });
        ASSERT_TRUE (program.isStarted());
        const std::optional<Window> window = waitForWindow (program);
        ASSERT_TRUE (window.has_value()) << "no window";
        ASSERT_TRUE (captureUntil (screen, *window, program, [] (const Shot& shot) { return findBarRow (shot) >= 0; })
                         .has_value());

        screen.focus (*window);
        startFilm (*window);
        if (HasFatalFailure())
            return;

        // The film is being written once its file holds the first frames.
        const juce::File folder = home.folder.getChildFile ("Videos/KAVO");
        const auto films = [&] { return folder.findChildFiles (juce::File::findFiles, false, "*.mp4"); };
        juce::File film;
        ASSERT_TRUE (waitFor ([&]
        {
            const auto found = films();
            film = found.size() == 1 ? found[0] : juce::File();
            return film.getSize() > 64 * 1024 || program.hasEnded();
        }, std::chrono::seconds (180)))
            << "no film is being written, of " << films().size();
        ASSERT_FALSE (program.hasEnded());

        // It is complete once it reads back with both streams.
        screen.type (*window, XK_f);
        kavo::test::FilmProbe probe;
        EXPECT_TRUE (waitFor ([&]
        {
            probe = kavo::test::probeFilm (film);
            return (probe.opened && ! probe.audioCodec.empty()) || program.hasEnded();
        }, std::chrono::seconds (180)))
            << "the film was not completed";
        EXPECT_EQ (films().size(), 1u);
        EXPECT_EQ (probe.videoCodec, "h264");
        EXPECT_EQ (probe.width, 1080);
        EXPECT_EQ (probe.height, 1080);
        EXPECT_EQ (probe.audioCodec, "aac");
        EXPECT_GT (probe.durationSeconds, 0.0);
        ASSERT_FALSE (probe.videoTimes.empty());
        EXPECT_EQ (probe.videoTimes.front(), 0);
        for (const int64_t time : probe.videoTimes)
            EXPECT_EQ (time * probe.timeBaseNum * 60 % probe.timeBaseDen, 0) << time;

        screen.close (*window);
        EXPECT_TRUE (program.waitForExit (std::chrono::seconds (30)));
    }

    TempFolder home;
    const juce::File audition = home.folder.getChildFile ("audition.wav");
    OwnXServer server { true };
    XSession screen { server.name };
};
} // namespace

TEST_F (StandaloneEndToEnd, AuditionMovesTheTilesWithoutASoundCard)
{
    StandaloneProgram program (home.folder, { { "DISPLAY", server.name },
                                              { "KAVO_AUDITION", audition.getFullPathName().toStdString() },
                                              { "KAVO_TILES", "100" } });
    ASSERT_TRUE (program.isStarted());

    const std::optional<Window> window = waitForWindow (program);
    ASSERT_TRUE (window.has_value()) << "no window";

    // The bar, with the meter drawn below it: the tile area is not blank.
    auto tileArea = [] (const Shot& shot, int bar) { return std::pair (bar + 34, shot.height - 20); };
    auto litPixels = [&] (const Shot& shot, int bar)
    {
        const auto [top, bottom] = tileArea (shot, bar);
        const uint32_t background = shot.at (shot.width / 2, shot.height - 3);
        int lit = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < shot.width; ++x)
                lit += shot.at (x, y) != background ? 1 : 0;
        return lit;
    };
    const std::optional<Shot> first = captureUntil (screen, *window, program, [&] (const Shot& shot)
    {
        const int bar = findBarRow (shot);
        return bar >= 0 && bar + 134 < shot.height && litPixels (shot, bar) > shot.width * (shot.height - bar - 54) / 200;
    });
    ASSERT_TRUE (first.has_value()) << "no bar with a drawn meter below it";
    const int bar = findBarRow (*first);

    // The meter moves with the audition.
    const std::optional<Shot> moved = captureUntil (screen, *window, program, [&] (const Shot& shot)
    {
        if (shot.width != first->width || shot.height != first->height || findBarRow (shot) != bar)
            return false;
        const auto [top, bottom] = tileArea (shot, bar);
        int changed = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < shot.width; ++x)
                changed += shot.at (x, y) != first->at (x, y) ? 1 : 0;
        return changed > 200;
    });
    EXPECT_TRUE (moved.has_value()) << "nothing moved in the tile area";

    // Once the window has the focus, 'h' reaches the editor without a click: the
    // chrome hides, and a second 'h' shows it again.
    screen.focus (*window);
    screen.type (*window, XK_h);
    EXPECT_TRUE (captureUntil (screen, *window, program, [] (const Shot& shot) { return findBarRow (shot) < 0; }).has_value())
        << "the bar did not hide";
    screen.type (*window, XK_h);
    EXPECT_TRUE (captureUntil (screen, *window, program, [&] (const Shot& shot) { return findBarRow (shot) == bar; }).has_value())
        << "the bar did not come back";
    EXPECT_FALSE (program.hasEnded());

    screen.close (*window);
    EXPECT_TRUE (program.waitForExit (std::chrono::seconds (60)));
}

TEST (StandaloneWithoutGlx, ShowsAMessageInsteadOfCrashing)
{
    OwnXServer server (false);
    XSession screen (server.name);
    ASSERT_NE (screen.display, nullptr) << "no X server of our own";
    int opcode = 0, event = 0, error = 0;
    ASSERT_FALSE (XQueryExtension (screen.display, "GLX", &opcode, &event, &error));

    TempFolder home;
    StandaloneProgram program (home.folder, { { "DISPLAY", server.name }, { "KAVO_TILES", "100" }, { "KAVO_FILM", "2" } });
    ASSERT_TRUE (program.isStarted());

    // The window, and in it the bar and the message below it, while the program runs.
    // Nothing can draw the film asked for, so it fails at once: for four seconds the
    // bar reads "film failed, try again", a text twice as wide as "filming...".
    std::optional<Window> window;
    bool shown = false, filmFailed = false;
    const auto start = Clock::now();
    while (! (shown && filmFailed) && ! program.hasEnded() && Clock::now() - start < std::chrono::seconds (120))
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        if (! window)
            window = screen.findWindow (DefaultRootWindow (screen.display), program.processId());
        if (! window)
            continue;
        const Shot shot = screen.capture (*window);
        const int bar = findBarRow (shot);
        if (bar < 0 || bar + 60 >= shot.height)
            continue;
        const uint32_t background = shot.at (shot.width / 2, shot.height - 3);
        int text = 0;
        for (int y = bar + 40; y < shot.height - 20; ++y)
            for (int x = 0; x < shot.width; ++x)
                text += shot.at (x, y) != background ? 1 : 0;
        shown = shown || text > 300;
        filmFailed = filmFailed || statusWidth (shot, bar) > 70;
    }
    ASSERT_TRUE (window.has_value()) << "no window";
    EXPECT_TRUE (shown) << "no message under the bar";
    EXPECT_TRUE (filmFailed) << "the bar did not report the film as failed";
    EXPECT_FALSE (program.hasEnded());

    screen.close (*window);
    EXPECT_TRUE (program.waitForExit (std::chrono::seconds (30)));
}

TEST_F (StandaloneEndToEnd, PaletteMenuOpensFromTheBarAndItsChoiceRecoloursThePicture)
{
    const Window root = DefaultRootWindow (screen.display);
    StandaloneProgram program (home.folder, { { "DISPLAY", server.name },
                                              { "KAVO_AUDITION", audition.getFullPathName().toStdString() } });
    ASSERT_TRUE (program.isStarted());

    const std::optional<Window> window = waitForWindow (program);
    ASSERT_TRUE (window.has_value()) << "no window";

    // The accent square left of the preset name shows the palette: ice's middle
    // colour, then crimson's.
    constexpr uint32_t ice = 0x7dd3fcu, crimson = 0xf43f5eu;
    int barRow = -1, editorLeft = -1;
    const auto accent = [&]
    {
        const Shot shot = screen.capture (*window);
        barRow = findBarRow (shot);
        if (barRow < 0)
            return 0u;
        editorLeft = editorExtent (shot, barRow).first;
        return shot.at (editorLeft + 71, barRow + 16);
    };
    ASSERT_TRUE (waitFor ([&] { return near (accent(), ice); })) << "the bar never showed the palette";

    const auto windowBounds = screen.bounds (*window);
    ASSERT_TRUE (windowBounds.has_value());
    const auto [windowX, windowY, windowWidth, windowHeight] = *windowBounds;
    Shot before;
    ASSERT_TRUE (waitFor ([&]
    {
        before = screen.capture (*window);
        return redPixels (before, barRow + 34) < 200 && barLabels (before, barRow).size() >= 6;
    })) << "the level meter or the bar labels did not show";
    const int redBefore = redPixels (before, barRow + 34);

    // From the right: "?", SETTINGS, HIDE, AUTO, PALETTE.
    const auto labels = barLabels (before, barRow);
    const auto palette = labels[labels.size() - 5];
    const Shot screenBefore = screen.capture (0, 0, DisplayWidth (screen.display, 0), DisplayHeight (screen.display, 0));
    screen.click (windowX + (palette.first + palette.second) / 2, windowY + barRow + 17);

    std::optional<Window> menu;
    ASSERT_TRUE (waitFor ([&] { return (menu = screen.findWindow (root, program.processId(), "menu")).has_value(); }))
        << "no menu opened";
    const auto menuBounds = screen.bounds (*menu);
    ASSERT_TRUE (menuBounds.has_value());
    const auto [menuX, menuY, menuWidth, menuHeight] = *menuBounds;
    EXPECT_EQ (menuHeight, 14 * 22 + 2 * 6);  // fourteen palettes, the border above and below

    // Where the menu lies, the screen now shows the menu's background.
    ASSERT_TRUE (waitFor ([&]
    {
        const Shot shown = screen.capture (menuX, menuY, menuWidth, menuHeight);
        int background = 0, changed = 0;
        for (int y = 0; y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x)
            {
                background += shown.at (x, y) == 0x101016u ? 1 : 0;
                changed += shown.at (x, y) != screenBefore.at (menuX + x, menuY + y) ? 1 : 0;
            }
        const int total = shown.width * shown.height;
        return background > total / 2 && changed > total / 2;
    })) << "the menu's area did not change";

    // "crimson", the seventh item. A click that comes before the menu takes clicks is
    // ignored by the menu, so it is repeated until the choice shows.
    const int itemX = menuX + menuWidth / 2, itemY = menuY + 6 + 6 * 22 + 11;
    bool chosen = false;
    for (int attempt = 0; attempt < 5 && ! chosen; ++attempt)
    {
        screen.click (itemX, itemY);
        chosen = waitFor ([&] { return near (accent(), crimson); }, std::chrono::seconds (3));
    }
    ASSERT_TRUE (chosen) << "the palette did not change";
    EXPECT_TRUE (waitFor ([&] { return ! screen.findWindow (root, program.processId(), "menu").has_value(); }));

    // The level meter is drawn in the new palette's colours.
    EXPECT_TRUE (waitFor ([&] { return redPixels (screen.capture (*window), barRow + 34) > redBefore + 2000; }))
        << "the tiles were not recoloured";

    screen.close (*window);
    EXPECT_TRUE (program.waitForExit (std::chrono::seconds (30)));
}

// KAVO_FILM works in the standalone program as in the plug-in: a second of film
// lands in ~/Videos/KAVO while the program plays its audition file.
TEST_F (StandaloneEndToEnd, FilmsTheFirstSecondWhenAskedTo)
{
    if (! kavo::test::filmProbeAvailable())
        GTEST_SKIP() << "built without FFmpeg: no film is written";

    StandaloneProgram program (home.folder, { { "DISPLAY", server.name },
                                              { "KAVO_AUDITION", audition.getFullPathName().toStdString() },
                                              { "KAVO_TILES", "100" },
                                              { "KAVO_FILM", "1" },
                                              { "KAVO_FILM_SIZE", "2" } });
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
    // At least the second asked for; the film ends at the first frame drawn after
    // that, which comes late on a busy machine (a square film frame takes over a
    // second to draw under the sanitizers).
    EXPECT_GT (probe.durationSeconds, 0.9);
    EXPECT_LT (probe.durationSeconds, 4.0);

    if (const auto window = screen.findWindow (DefaultRootWindow (screen.display), program.processId()))
        screen.close (*window);
    EXPECT_TRUE (program.waitForExit (std::chrono::seconds (30)));
}

// Closing the terminal the program was started from sends it SIGHUP twice at once,
// from the shell and from the system; other quit signals may come in a burst too.
// Each burst is one request to quit: the program quits in order, so the film it is
// writing is completed and its settings are saved.
TEST_F (StandaloneEndToEnd, QuitSignalsInABurstDuringAFilmCompleteTheFilmAndSaveTheSettings)
{
    if (! kavo::test::filmProbeAvailable())
        GTEST_SKIP() << "built without FFmpeg: no film is written";

    struct Ending
    {
        const char* name;
        StandaloneProgram::Start start;
        std::function<void (StandaloneProgram&)> quit;
    };
    const Ending endings[] = {
        { "closing its terminal", StandaloneProgram::Start::fromATerminal,
          [] (StandaloneProgram& program) { program.closeTerminal(); } },
        { "interrupt, termination and hang-up at once", StandaloneProgram::Start::directly,
          [] (StandaloneProgram& program) { program.sendBurst ({ SIGINT, SIGTERM, SIGHUP }); } },
    };

    for (const auto& ending : endings)
    {
        SCOPED_TRACE (ending.name);
        TempFolder caseHome;
        writeSettings (caseHome.folder);
        StandaloneProgram program (caseHome.folder,
                                   { { "DISPLAY", server.name },
                                     { "KAVO_AUDITION", audition.getFullPathName().toStdString() },
                                     { "KAVO_TILES", "100" },
                                     { "KAVO_FILM", "600" },
                                     { "KAVO_FILM_SIZE", "2" } },
                                   ending.start);
        ASSERT_TRUE (program.isStarted());

        // The film is being written once its file holds the first frames.
        const juce::File folder = caseHome.folder.getChildFile ("Videos/KAVO");
        juce::File film;
        ASSERT_TRUE (waitFor ([&]
        {
            const auto films = folder.findChildFiles (juce::File::findFiles, false, "*.mp4");
            film = films.size() == 1 ? films[0] : juce::File();
            return (film.getSize() > 64 * 1024 && program.catchesSignal (SIGHUP)) || program.hasEnded();
        }, std::chrono::seconds (180)))
            << "no film is being written";
        ASSERT_FALSE (program.hasEnded());

        ending.quit (program);
        EXPECT_TRUE (program.waitForExit (std::chrono::seconds (180))) << "the program did not quit in order";
        const kavo::test::FilmProbe probe = kavo::test::probeFilm (film);
        EXPECT_TRUE (probe.opened) << "the film cannot be played";
        EXPECT_EQ (probe.audioCodec, "aac");
        EXPECT_GT (probe.durationSeconds, 0.0);
        // The wrapper writes the audio set-up only as it shuts down.
        const auto options = standaloneSettingsOptions();
        const juce::File settings = caseHome.folder.getChildFile (".config").getChildFile (options.getDefaultFile().getFileName());
        EXPECT_TRUE (juce::PropertiesFile (settings, options).containsKey ("audioSetup"));
    }
}

// F starts a film and F again stops it.
TEST_F (StandaloneEndToEnd, FilmsFromTheFKeyUntilFAgain)
{
    filmFromTheFKey ([this] (Window window) { screen.type (window, XK_f); });
}

// A double click on a tile hides the chrome and a second one shows it again; the
// tile menu, which a single click opens, waits until no second click can follow, so
// it never takes the second click of a double click.
TEST_F (StandaloneEndToEnd, DoubleClicksOnATileToggleTheChromeAndASingleClickOpensTheTileMenu)
{
    const Window root = DefaultRootWindow (screen.display);
    StandaloneProgram program (home.folder, { { "DISPLAY", server.name },
                                              { "KAVO_AUDITION", audition.getFullPathName().toStdString() },
                                              { "KAVO_TILES", "100" } });
    ASSERT_TRUE (program.isStarted());
    const std::optional<WindowWithBar> shown = waitForBar (program);
    ASSERT_TRUE (shown.has_value()) << "no window with its bar";
    const std::optional<Window> window = shown->window;
    const int bar = shown->bar;
    const auto [windowX, windowY, windowWidth, windowHeight] = shown->bounds;

    // The middle of the level meter, which has no clickable area while nothing clips.
    const int x = windowX + windowWidth / 2, y = windowY + (bar + 34 + windowHeight) / 2;
    const auto menuOpen = [&] { return screen.findWindow (root, program.processId(), "menu").has_value(); };

    for (const bool hidden : { true, false })
    {
        SCOPED_TRACE (hidden ? "hiding" : "showing");
        screen.click (x, y);
        screen.click (x, y);
        EXPECT_TRUE (captureUntil (screen, *window, program, [&] (const Shot& shot)
                                   { return (findBarRow (shot) < 0) == hidden; })
                         .has_value())
            << "the chrome did not toggle";
        // A menu left waiting by the first click would open a double-click time after
        // it, well within this limit on a busy machine too.
        EXPECT_FALSE (waitFor (menuOpen, std::chrono::seconds (3))) << "a menu opened";
    }

    // A single click opens the tile menu where it was made.
    screen.click (x, y);
    std::optional<Window> menu;
    ASSERT_TRUE (waitFor ([&] { return (menu = screen.findWindow (root, program.processId(), "menu")).has_value(); }))
        << "no menu opened";
    const auto menuBounds = screen.bounds (*menu);
    ASSERT_TRUE (menuBounds.has_value());
    EXPECT_EQ ((*menuBounds)[0], x);
    EXPECT_FALSE (program.hasEnded());

    screen.close (*window);
    EXPECT_TRUE (program.waitForExit (std::chrono::seconds (30)));
}

// Holding F down while the X server repeats it makes one film, not one for every
// repeat: the film runs until F is pressed again.
TEST_F (StandaloneEndToEnd, HeldFKeyStartsOneFilm)
{
    filmFromTheFKey ([this] (Window window)
    {
        // Auto-repeat as on a desktop, repeating soon and often.
        XAutoRepeatOn (screen.display);
        ASSERT_TRUE (XkbSetAutoRepeatRate (screen.display, XkbUseCoreKbd, 200, 40));
        screen.watchKeyPresses (window);

        // F stays down until its repeats have reached the window.
        screen.key (XK_f, true);
        int presses = 0;
        const bool repeated = waitFor ([&] { return (presses += screen.takeKeyPresses()) >= 6; });
        screen.key (XK_f, false);
        ASSERT_TRUE (repeated) << "the key did not repeat: " << presses << " presses";
    });
}

// Holding H down while the X server repeats it toggles the chrome once: the bar hides
// and stays hidden through the repeats and after the release, and the next press,
// held as long, shows it and keeps it.
TEST_F (StandaloneEndToEnd, HeldHKeyTogglesTheChromeOncePerPress)
{
    StandaloneProgram program (home.folder, { { "DISPLAY", server.name }, { "KAVO_TILES", "100" } });
    ASSERT_TRUE (program.isStarted());
    const std::optional<WindowWithBar> shown = waitForBar (program);
    ASSERT_TRUE (shown.has_value()) << "no window with its bar";
    const std::optional<Window> window = shown->window;
    const int bar = shown->bar;
    const std::optional<std::array<int, 4>> bounds = shown->bounds;

    // Whether the bar shows: its rows, read alone, are mostly in its colour.
    const auto barShown = [&]
    { return findBarRow (screen.capture ((*bounds)[0], (*bounds)[1] + bar, (*bounds)[2], 34)) >= 0; };

    // Auto-repeat as on a desktop, each repeat lasting long enough to be drawn.
    screen.focus (*window);
    XAutoRepeatOn (screen.display);
    ASSERT_TRUE (XkbSetAutoRepeatRate (screen.display, XkbUseCoreKbd, 200, 150));
    screen.watchKeyPresses (*window);

    for (const bool hides : { true, false })
    {
        SCOPED_TRACE (hides ? "hiding" : "showing");
        // Every state of the bar seen from the press on, once each time it changes.
        std::vector<bool> seen { hides };
        const auto look = [&]
        {
            const bool shown = barShown();
            if (shown != seen.back())
                seen.push_back (shown);
        };

        // H stays down until its repeats have reached the window.
        screen.takeKeyPresses();
        screen.key (XK_h, true);
        int presses = 0;
        const bool repeated = waitFor ([&]
        {
            look();
            return (presses += screen.takeKeyPresses()) >= 8;
        });
        screen.key (XK_h, false);
        ASSERT_TRUE (repeated) << "the key did not repeat: " << presses << " presses";
        // A person's next press comes well after the release; JUCE takes a release
        // with the time of the press after it for a repeat of the key.
        const Time released = screen.serverTime();
        ASSERT_TRUE (waitFor ([&] { return screen.serverTime() > released; }));

        EXPECT_TRUE (waitFor ([&]
        {
            look();
            return seen.back() != hides;
        })) << "the chrome did not toggle";
        EXPECT_EQ (seen.size(), 2u) << "the chrome toggled " << seen.size() - 1 << " times in " << presses << " presses";
    }
    EXPECT_FALSE (program.hasEnded());

    screen.close (*window);
    EXPECT_TRUE (program.waitForExit (std::chrono::seconds (30)));
}

// A click on the loudness meter's target line steps the target, and the program
// saves it as it saves a choice in the settings panel: the settings file holds it,
// and the program started again goes on from it.
TEST_F (StandaloneEndToEnd, LoudnessTargetChosenOnTheMeterOutlivesARestart)
{
    for (const int target : { 1, 2 })
    {
        SCOPED_TRACE (target == 1 ? "first start" : "second start");
        StandaloneProgram program (home.folder, { { "DISPLAY", server.name }, { "KAVO_TILES", "102" } });
        ASSERT_TRUE (program.isStarted());
        const std::optional<Window> window = waitForWindow (program);
        ASSERT_TRUE (window.has_value()) << "no window";

        // The meter is drawn, and so its hotspots are known, once its text shows in
        // the tile below the bar.
        const std::optional<Shot> shot = captureUntil (screen, *window, program, [] (const Shot& s)
        {
            const int bar = findBarRow (s);
            if (bar < 0)
                return false;
            int bright = 0;
            for (int y = bar + 34; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x)
                    bright += (s.at (x, y) & 0xffu) > 0x80u ? 1 : 0;
            return bright > 200;
        });
        ASSERT_TRUE (shot.has_value()) << "the meter was not drawn";
        ASSERT_TRUE (waitFor ([&] { return savedLoudnessTarget (home.folder) == target - 1; }))
            << "the program did not save its settings as it started";

        // The one tile fills the editor below the bar, less a pixel all round; the
        // target line's hotspot spans its width, 40 to 10 of its scale units above
        // its bottom.
        const int bar = findBarRow (*shot);
        const auto [left, right] = editorExtent (*shot, bar);
        const float tileWidth = (float) (right - left) - 2.0f;
        const float tileHeight = (float) (shot->height - bar - 34) - 2.0f;
        const float g = kavo::tileUiScale (tileWidth, tileHeight);
        const auto bounds = screen.bounds (*window);
        ASSERT_TRUE (bounds.has_value());
        screen.click ((*bounds)[0] + (left + right) / 2,
                      (*bounds)[1] + bar + 34 + 1 + (int) (tileHeight - 25.0f * g));

        EXPECT_TRUE (waitFor ([&] { return savedLoudnessTarget (home.folder) == target; }))
            << "the target was not saved";
        screen.close (*window);
        EXPECT_TRUE (program.waitForExit (std::chrono::seconds (60)));
        ASSERT_EQ (savedLoudnessTarget (home.folder), target);
    }
}
