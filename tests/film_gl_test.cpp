// Film frames through the real canvas on an offscreen OpenGL context: the read-back,
// its pace, the letterboxed window, the requests of one frame, and the film
// framebuffer's life.

#include "engine/KavoProcessor.h"
#include "render/Canvas.h"
#include "render/Content.h"
#include "render/GlBatch.h"
#include "support/FilmProbe.h"
#include "support/GlTestHarness.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using kavo::test::GlTestHarness;
using kavo::test::PixelImage;
using kavo::test::TempFolder;
using namespace juce::gl;

namespace
{
using Clock = std::chrono::steady_clock;

// Paints the upper half of its tile red and leaves the rest to the background.
class UpperHalfRed : public kavo::Content
{
public:
    void draw (const kavo::DrawContext& ctx) override
    {
        ctx.batch->fillRect (ctx.x, ctx.y, ctx.w, ctx.h * 0.5f, { 1.0f, 0.0f, 0.0f }, 1.0f);
    }
};

// A 300 x 200 window with the 34-pixel bar: one tile of 300 x 166 below it. Films
// in mode 7 are twice the window, 600 x 400. Glow and stars are off and the palette
// background is near black, so red shows only where the content drew.
struct FilmFixture : ::testing::Test
{
    static constexpr int width = 300, height = 200;

    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 512);
        canvas.contentFactory = [] (int) { return std::make_unique<UpperHalfRed>(); };
        canvas.clock = [this] { return clockReading; };
        canvas.videosFolder = [this] { return videos; };
        canvas.glow.store (0.0f);
        canvas.stars.store (0.0f);
        canvas.layoutShape.store (0);
        canvas.setTiles ({ 1 });
        processor.filmSizeMode.store (7);

        harness.onContextCreated = [this] { canvas.newOpenGLContextCreated(); };
        harness.onContextClosing = [this]
        {
            canvas.openGLContextClosing();
            if (afterClosing)
                afterClosing();
        };
        ASSERT_TRUE (harness.open()) << "no OpenGL context: run under an X server with GLX";
        ASSERT_TRUE (harness.run ([this] { ready = canvas.glReady; }));
        ASSERT_TRUE (ready) << "the shader programs did not build";
    }

    // One frame at the given clock reading; returns what the window shows.
    PixelImage frameAt (double seconds)
    {
        clockReading = seconds;
        const PixelImage image = harness.renderFrame ([this] { canvas.renderOpenGL(); });
        EXPECT_FALSE (image.isEmpty());
        return image;
    }

    PixelImage frame() { return frameAt (clockReading + 1.0 / 60.0); }

    void startFilm()
    {
        processor.filming.store (true);
        processor.filmStartRequest.store (true);
    }

    // Waits until the writer has announced a film.
    bool waitForFinishedFilm()
    {
        const auto start = Clock::now();
        while (! processor.filmFinished.exchange (false))
        {
            if (Clock::now() - start > std::chrono::seconds (120))
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return true;
    }

    static bool isRed (const PixelImage& image, int x, int y)
    {
        return image.at (x, y, 0) > 0.9f && image.at (x, y, 2) < 0.2f;
    }

    TempFolder temp;
    juce::File videos;  // none unless a test asks for films to be written
    KavoProcessor processor;
    kavo::Canvas canvas { &processor };
    double clockReading = 100.0;
    bool ready = false;
    std::function<void()> afterClosing;
    GlTestHarness harness { { width, height } };
};

} // namespace

TEST_F (FilmFixture, FilmFrameIsReadBackAsBgraFromTheBottomRowAndShownLetterboxed)
{
    startFilm();
    const PixelImage window = frame();
    GlTestHarness::savePng (window, kavo::test::glSnapshotFolder().getChildFile ("film-letterbox.png"));

    // The read-back: 600 x 400, four bytes blue, green, red, alpha, bottom row first.
    ASSERT_EQ (canvas.filmWidth, 600);
    ASSERT_EQ (canvas.filmHeight, 400);
    ASSERT_EQ (canvas.filmPixels.size(), (size_t) 600 * 400 * 4);
    const auto pixel = [this] (int x, int yFromTop)
    {
        return canvas.filmPixels.data() + ((size_t) (399 - yFromTop) * 600 + (size_t) x) * 4;
    };
    for (const int y : { 10, 150 })
    {
        SCOPED_TRACE (y);
        const uint8_t* p = pixel (300, y);
        EXPECT_GT (p[2], 240);  // red
        EXPECT_LT (p[1], 30);
        EXPECT_LT (p[0], 30);   // blue
        EXPECT_EQ (p[3], 255);
    }
    for (const int y : { 250, 390 })
        EXPECT_LT (pixel (300, y)[2], 60) << y;

    // The window: a 300 x 166 tile area holds the 3:2 film 249 wide at x 25, from
    // the bar down, red in its upper half.
    struct Probe
    {
        int x, y;
        bool red;
    };
    const Probe probes[] = { { 30, 40, true }, { 268, 40, true }, { 150, 110, true }, { 150, 125, false },
                             { 150, 190, false }, { 20, 40, false }, { 280, 40, false }, { 150, 20, false } };
    for (const auto& p : probes)
        EXPECT_EQ (isRed (window, p.x, p.y), p.red) << "(" << p.x << ", " << p.y << ")";
}

TEST_F (FilmFixture, FramesAreReadBackAtMostEveryEightyEightHundredthsOfASixtieth)
{
    startFilm();
    const double start = 200.0;
    struct Step
    {
        double after;  // seconds since the film started
        bool readBack;
    };
    const Step steps[] = {
        { 0.0, true },        // the frame that starts the film
        { 0.010, false },     // too soon
        { 0.0146, false },    // 0.0146 < 0.88 / 60
        { 0.01467, true },    // 0.88 / 60 = 0.014666...
        { 0.0200, false },
        { 0.1, true },        // a slow frame: one read-back, not several
        { 0.1001, false },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.after);
        const double before = canvas.lastFilmCapture;
        frameAt (start + s.after);
        if (s.readBack)
            EXPECT_NEAR (canvas.lastFilmCapture, s.after, 1e-9);
        else
            EXPECT_EQ (canvas.lastFilmCapture, before);
    }
}

TEST_F (FilmFixture, FilmingWithoutAStartRequestDrawsWindowFrames)
{
    const PixelImage plain = frame();
    processor.filming.store (true);
    const PixelImage filming = frame();

    EXPECT_EQ (canvas.filmWidth, 0);
    EXPECT_EQ (canvas.filmFrameBuffer, nullptr);
    EXPECT_TRUE (canvas.filmPixels.empty());
    ASSERT_EQ (plain.rgba.size(), filming.rgba.size());
    EXPECT_EQ (plain.rgba, filming.rgba);
    EXPECT_TRUE (isRed (filming, 10, 40));  // the tile spans the whole width
}

TEST_F (FilmFixture, ClosingTheContextReleasesTheFilmFramebuffer)
{
    startFilm();
    frame();
    ASSERT_NE (canvas.filmFrameBuffer, nullptr);
    GLuint framebuffer = 0, texture = 0;
    ASSERT_TRUE (harness.run ([&]
    {
        framebuffer = canvas.filmFrameBuffer->getFrameBufferID();
        texture = canvas.filmFrameBuffer->getTextureID();
    }));

    bool stillAlive = true;
    afterClosing = [&] { stillAlive = glIsFramebuffer (framebuffer) || glIsTexture (texture); };
    harness.close();
    EXPECT_FALSE (stillAlive);
    EXPECT_EQ (canvas.filmFrameBuffer, nullptr);
    EXPECT_FALSE (canvas.filmPixels.empty());  // kept until the next read-back

    // The next film frame of a new context makes it again.
    afterClosing = nullptr;
    ASSERT_TRUE (harness.open());
    frame();
    ASSERT_NE (canvas.filmFrameBuffer, nullptr);
    EXPECT_EQ (canvas.filmFrameBuffer->getWidth(), 600);
}

TEST_F (FilmFixture, AStopAndAStartInOneFrameReportTheFinishedFilmsOwnFile)
{
    if (! kavo::test::filmProbeAvailable())
        GTEST_SKIP() << "built without FFmpeg: no film is written";

    videos = temp.folder;
    startFilm();
    for (int i = 0; i < 20; ++i)
        frame();
    const juce::String first = processor.getFilmPath();
    ASSERT_TRUE (first.isNotEmpty());

    // The stop is handled before the start: the first film ends, the next begins.
    processor.filmStopRequest.store (true);
    processor.filmStartRequest.store (true);
    for (int i = 0; i < 20; ++i)
        frame();
    const juce::String second = processor.getFilmPath();
    EXPECT_NE (second, first);
    EXPECT_EQ (juce::File (second).getParentDirectory(), juce::File (first).getParentDirectory());

    ASSERT_TRUE (waitForFinishedFilm());
    EXPECT_EQ (processor.finishedFilmPath(), first);
    EXPECT_GT (juce::File (first).getSize(), 1000);
    // Its twenty frames, one per tick, each in the file or named as dropped (the
    // writer may still be opening its encoder while they come), and its length.
    const auto probe = kavo::test::probeFilm (juce::File (first));
    const int64_t accounted = probe.videoFrames + processor.finishedFilmDroppedFrames();
    EXPECT_GE (accounted, 20);
    EXPECT_LE (accounted, 21);  // with the last picture once more at the end
    EXPECT_NEAR (probe.videoSeconds, 20 / 60.0, 0.5 / 60.0);

    processor.filmStopRequest.store (true);
    frame();
    ASSERT_TRUE (waitForFinishedFilm());
    EXPECT_EQ (processor.finishedFilmPath(), second);
    EXPECT_GT (juce::File (second).getSize(), 1000);
}
