// The drawing shortcuts leave the picture as it is: the same frames of real tile
// contents, drawn by two canvases fed the same audio, one with every shortcut and
// one with none, differ by at most one level in 255 on any channel.

#include "engine/KavoProcessor.h"
#include "render/Canvas.h"
#include "support/GlTestHarness.h"
#include "tools/common/DemoLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace kavo;
using kavo::test::GlTestHarness;
using kavo::test::PixelImage;
using namespace juce::gl;

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int samplesPerFrame = 800;

// A canvas with a processor of its own, drawing into an offscreen target.
struct CanvasUnderTest
{
    CanvasUnderTest()
    {
        processor.prepareToPlay (sampleRate, samplesPerFrame);
        canvas.clock = [this] { return clockReading; };
        canvas.chromeHidden.store (true);
    }

    // GL thread: one frame of audio and one frame of the canvas into the target.
    PixelImage frame (const juce::AudioBuffer<float>& audio, int64_t position, int w, int h, int outW, int outH)
    {
        juce::AudioBuffer<float> block (2, samplesPerFrame);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samplesPerFrame; ++i)
                block.setSample (c, i, audio.getSample (c, (int) ((position + i) % audio.getNumSamples())));
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
        clockReading += 1.0 / 60.0;

        if (target == nullptr || target->getWidth() != outW || target->getHeight() != outH)
        {
            target = std::make_unique<juce::OpenGLFrameBuffer>();
            target->initialise (*juce::OpenGLContext::getCurrentContext(), outW, outH);
        }
        canvas.analyseFrame (canvas.advanceClock());
        canvas.applyTileChanges();
        canvas.drawTiles (w, h, 0, target->getFrameBufferID(), outW, outH, false);
        return GlTestHarness::readPixels (target->getFrameBufferID(), outW, outH);
    }

    KavoProcessor processor;
    Canvas canvas { &processor };
    double clockReading = 10.0;
    std::unique_ptr<juce::OpenGLFrameBuffer> target;
};

struct Difference
{
    int largest = 0;     // levels in 255, any channel
    int pixels = 0;      // pixels that differ at all
};

Difference compare (const PixelImage& a, const PixelImage& b)
{
    Difference d;
    for (size_t p = 0; p + 3 < a.rgba.size() && p + 3 < b.rgba.size(); p += 4)
    {
        int largest = 0;
        for (size_t c = 0; c < 4; ++c)
            largest = std::max (largest, std::abs ((int) a.rgba[p + c] - (int) b.rgba[p + c]));
        d.largest = std::max (d.largest, largest);
        d.pixels += largest > 0 ? 1 : 0;
    }
    return d;
}

// Pixels that one picture shows brighter than the other by more than a few levels.
int brighterPixels (const PixelImage& brighter, const PixelImage& other)
{
    int n = 0;
    for (size_t p = 0; p + 3 < brighter.rgba.size() && p + 3 < other.rgba.size(); p += 4)
        n += (int) brighter.rgba[p + 2] > (int) other.rgba[p + 2] + 3 ? 1 : 0;
    return n;
}

class DrawShortcutsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        harness = std::make_unique<GlTestHarness> (GlTestHarness::Options { 320, 200 });
        harness->onContextCreated = []
        {
            for (auto& c : canvases)
                if (c != nullptr)
                    c->canvas.newOpenGLContextCreated();
        };
        harness->onContextClosing = []
        {
            for (auto& c : canvases)
            {
                if (c == nullptr)
                    continue;
                c->target.reset();
                c->canvas.openGLContextClosing();
            }
        };
    }
    static void TearDownTestSuite()
    {
        harness.reset();
        for (auto& c : canvases)
            c.reset();
    }

    // Fresh canvases for a case: plain (no shortcuts) and shortcut, in a fresh context.
    void openCanvases()
    {
        harness->close();
        for (auto& c : canvases)
            c = std::make_unique<CanvasUnderTest>();
        canvases[0]->canvas.batch.shortcuts = { false, false, false, false };
        ASSERT_TRUE (harness->open()) << "no OpenGL context (is DISPLAY an Xvfb with GLX?)";
        bool ready = false;
        ASSERT_TRUE (harness->run ([&] { ready = canvases[0]->canvas.glReady && canvases[1]->canvas.glReady; }));
        ASSERT_TRUE (ready);
        bool shortcutsBuilt = false;
        ASSERT_TRUE (harness->run ([&]
        {
            const auto& b = canvases[1]->canvas.batch;
            shortcutsBuilt = b.untexturedProgram != nullptr && b.starlessCompositeProgram != nullptr
                             && b.starCellProgram != nullptr && b.starProgram != nullptr;
        }));
        ASSERT_TRUE (shortcutsBuilt) << "the shortcut programs did not build";
    }

    // Both canvases draw frame after frame; the last frame of each is returned.
    void drawBoth (int frames, int w, int h, int outW, int outH, PixelImage& plain, PixelImage& fast)
    {
        ASSERT_TRUE (harness->run ([&]
        {
            for (int f = 0; f < frames; ++f)
            {
                plain = canvases[0]->frame (audio, played, w, h, outW, outH);
                fast = canvases[1]->frame (audio, played, w, h, outW, outH);
                played += samplesPerFrame;
            }
        }, 120.0));
    }

    static std::unique_ptr<GlTestHarness> harness;
    static std::unique_ptr<CanvasUnderTest> canvases[2];
    const juce::AudioBuffer<float> audio { kavo::dev::demoLoopBuffer (4 * 48000) };
    int64_t played = 0;
};

std::unique_ptr<GlTestHarness> DrawShortcutsTest::harness;
std::unique_ptr<CanvasUnderTest> DrawShortcutsTest::canvases[2];

TEST_F (DrawShortcutsTest, FramesOfRealContentsMatchThePlainWay)
{
    struct Case
    {
        const char* name;
        std::vector<int> tiles;
        int shape;
        int w, h, outW, outH;
        float glow, stars;
        int palette;
    };
    // Lines, dots, fills, text and the spectrogram's texture; the star field at
    // a size where stars cover whole pixels; glow and stars off; an odd size; a
    // composite into a target of another size than the scene.
    const Case cases[] = {
        { "3 x 3, glow and stars", { 12, 5, 16, 23, 105, 33, 2, 104, 10 }, 14, 1000, 700, 1000, 700, 0.8f, 0.6f, 0 },
        { "meters and text", { 100, 101, 102, 103, 104, 109 }, 12, 640, 360, 640, 360, 0.8f, 0.6f, 13 },
        { "glow and stars off", { 13, 0, 104, 3 }, 9, 480, 270, 480, 270, 0.0f, 0.0f, 4 },
        { "odd size", { 2, 105, 11, 28, 7 }, 11, 333, 201, 333, 201, 1.3f, 1.0f, 11 },
        { "scene and target sizes differ", { 5, 102, 16, 10 }, 9, 600, 400, 450, 300, 0.8f, 0.6f, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        openCanvases();
        for (auto& cut : canvases)
        {
            auto& canvas = cut->canvas;
            canvas.layoutShape.store (c.shape);
            canvas.glow.store (c.glow);
            canvas.stars.store (c.stars);
            canvas.paletteIndex.store (c.palette);
            canvas.setTiles (c.tiles);
        }
        PixelImage plain, fast;
        drawBoth (24, c.w, c.h, c.outW, c.outH, plain, fast);
        GlTestHarness::savePng (fast, kavo::test::glSnapshotFolder().getChildFile (
                                          juce::String ("shortcuts-") + juce::String (c.name).replaceCharacter (' ', '-') + ".png"));
        ASSERT_EQ (plain.rgba.size(), fast.rgba.size());
        const auto d = compare (plain, fast);
        EXPECT_LE (d.largest, 1) << d.pixels << " pixels differ";
    }
}

TEST_F (DrawShortcutsTest, StarPassLightsTheStarsTheCompositeWould)
{
    // The comparison above only covers the stars if there are stars to see: the
    // same empty frames with and without the star field differ in about one
    // pixel per star, in both ways of drawing.
    openCanvases();
    for (auto& cut : canvases)
    {
        cut->canvas.layoutShape.store (0);
        cut->canvas.glow.store (0.0f);
        cut->canvas.paletteIndex.store (7);
        cut->canvas.setTiles ({ -1 });
    }
    PixelImage dark[2], starry[2];
    for (auto& cut : canvases)
        cut->canvas.stars.store (0.0f);
    drawBoth (1, 1000, 700, 1000, 700, dark[0], dark[1]);
    for (auto& cut : canvases)
        cut->canvas.stars.store (1.0f);
    drawBoth (1, 1000, 700, 1000, 700, starry[0], starry[1]);

    for (int way = 0; way < 2; ++way)
    {
        SCOPED_TRACE (way == 0 ? "plain" : "shortcuts");
        const int lit = brighterPixels (starry[way], dark[way]);
        EXPECT_GT (lit, 40);
        EXPECT_LT (lit, 400);
    }
    EXPECT_LE (compare (starry[0], starry[1]).largest, 1);
}

} // namespace
