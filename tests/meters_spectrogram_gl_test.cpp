// The spectrogram's own texture in a real GL context: made once per context,
// released on a tile change and when the context closes, the image it shows,
// and the batch binding what each command needs after the texture's uploads.

#include "engine/KavoProcessor.h"
#include "meters/M_Spectrogram.h"
#include "render/Canvas.h"
#include "render/Palette.h"
#include "support/GlRenderBed.h"
#include "support/GlTestHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kavo;
using kavo::test::GlObjectCount;
using kavo::test::GlTestHarness;
using kavo::test::PixelImage;
using kavo::test::RenderBed;
using namespace juce::gl;

namespace
{

// The spectrogram of canvas slot i, or nullptr.
M_Spectrogram* spectrogramAt (const Canvas& canvas, size_t i)
{
    return i < canvas.tileSlots.size() ? dynamic_cast<M_Spectrogram*> (canvas.tileSlots[i].content.get()) : nullptr;
}

// A canvas in a harness context, driven one window frame at a time.
struct CanvasBed
{
    CanvasBed()
    {
        processor.prepareToPlay (48000.0, 512);
        canvas.clock = [this] { return clockReading; };
        canvas.layoutShape.store (1);  // two columns
        harness.onContextCreated = [this]
        {
            bareContext = GlTestHarness::countLiveObjects();
            canvas.newOpenGLContextCreated();
        };
        harness.onContextClosing = [this]
        {
            canvas.openGLContextClosing();
            afterClose = GlTestHarness::countLiveObjects();
        };
    }

    void frame()
    {
        clockReading += 1.0 / 60.0;
        EXPECT_TRUE (harness.run ([this] { canvas.renderOpenGL(); }));
    }

    // GL thread values read from the test's thread.
    bool isTexture (GLuint name)
    {
        bool result = false;
        EXPECT_TRUE (harness.run ([&] { result = glIsTexture (name) == GL_TRUE; }));
        return result;
    }

    int liveTextures()
    {
        int count = 0;
        EXPECT_TRUE (harness.run ([&] { count = GlTestHarness::countLiveObjects().textures; }));
        return count;
    }

    KavoProcessor processor;
    Canvas canvas { &processor };
    GlTestHarness harness { { 320, 200 } };
    double clockReading = 50.0;
    GlObjectCount bareContext, afterClose;
};

} // namespace

TEST (SpectrogramGl, TextureIsMadeOnceAndReleasedOnTileChangeAndContextClose)
{
    CanvasBed bed;
    ASSERT_TRUE (bed.harness.open()) << "no OpenGL context: run under an X server with GLX";
    bed.canvas.setTiles ({ 105, 105 });

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (testing::Message() << "context " << round + 1);
        if (round > 0)
        {
            bed.canvas.setTiles ({ 105, 105 });
            ASSERT_TRUE (bed.harness.open());
        }

        bed.frame();
        ASSERT_NE (spectrogramAt (bed.canvas, 0), nullptr);
        ASSERT_NE (spectrogramAt (bed.canvas, 1), nullptr);
        const GLuint first = spectrogramAt (bed.canvas, 0)->texture;
        const GLuint second = spectrogramAt (bed.canvas, 1)->texture;
        ASSERT_NE (first, 0u);
        ASSERT_NE (second, 0u);
        EXPECT_NE (first, second);
        EXPECT_TRUE (bed.isTexture (first));
        const int withBoth = bed.liveTextures();

        // Later frames keep the same textures.
        bed.frame();
        bed.frame();
        EXPECT_EQ (spectrogramAt (bed.canvas, 0)->texture, first);
        EXPECT_EQ (spectrogramAt (bed.canvas, 1)->texture, second);
        EXPECT_EQ (bed.liveTextures(), withBoth);

        // The tile that changes gives its texture back; the other keeps its own.
        bed.canvas.setTiles ({ 104, 105 });
        bed.frame();
        EXPECT_FALSE (bed.isTexture (first));
        EXPECT_EQ (spectrogramAt (bed.canvas, 1)->texture, second);
        EXPECT_EQ (bed.liveTextures(), withBoth - 1);

        // Closing the context leaves exactly what a bare context holds.
        bed.harness.close();
        EXPECT_EQ (bed.afterClose.textures, bed.bareContext.textures);
        EXPECT_EQ (bed.afterClose.total(), bed.bareContext.total());
    }
}

namespace
{
// A render bed with the analyser and meter state that a meter draws from.
struct BatchBed
{
    BatchBed()
    {
        features.prepare (48000.0);
        meters.reset();
    }

    bool open() { return render.open(); }

    DrawContext context (float x, float y, float w, float h, float dt)
    {
        DrawContext ctx;
        ctx.batch = &render.batch;
        ctx.features = &features;
        ctx.meters = &meters;
        ctx.palette = &palettes[paletteIndex];
        ctx.x = x;
        ctx.y = y;
        ctx.w = w;
        ctx.h = h;
        ctx.dt = dt;
        ctx.uiScale = tileUiScale (w, h);
        return ctx;
    }

    static constexpr int width = 320, height = 300;
    RenderBed render { width, height };
    GlBatch& batch = render.batch;
    GlTestHarness& harness = render.harness;
    FeatureAnalyser features;
    MeterState meters;
    int paletteIndex = 3;
};
} // namespace

TEST (SpectrogramGl, ImageShowsLowFrequenciesAtTheBottomAndTextAfterItsUploadsReadsTheAtlas)
{
    BatchBed bed;
    ASSERT_TRUE (bed.open()) << "no OpenGL context: run under an X server with GLX";

    // Display points below the middle at full level after the tilt, the rest at the floor.
    for (int j = 0; j < FeatureAnalyser::numDisplayPoints; ++j)
        bed.features.spectrumRaw[j] = j < 128 ? -std::log2 (bed.features.displayFreq[j] / 1000.0f) * 4.5f : -100.0f;

    const Rgb white { 1.0f, 1.0f, 1.0f };
    const float tileX = 0.0f, tileY = 60.0f, tileW = 320.0f, tileH = 240.0f;
    M_Spectrogram meter;
    PixelImage image;
    GLuint texture = 0;
    ASSERT_TRUE (bed.harness.run ([&]
    {
        image = bed.render.renderFrame (BatchBed::width, BatchBed::height, [&] (GlBatch&)
        {
            // The same text before the spectrogram, after it and after one more
            // of its uploads, each in its own flush as the canvas flushes per
            // tile. The uploads bind the spectrogram's texture between flushes,
            // behind the batch's back. A stall writes every column.
            bed.batch.drawText ("MW", 10.0f, 5.0f, 40.0f, white, 1.0f, alignLeft, sansFont, 0.0f);
            bed.batch.flush();
            meter.draw (bed.context (tileX, tileY, tileW, tileH, 20.0f));
            bed.batch.flush();
            bed.batch.drawText ("MW", 110.0f, 5.0f, 40.0f, white, 1.0f, alignLeft, sansFont, 0.0f);
            bed.batch.flush();
            uploadSpectrogramColumns (meter.texture, meter.column, 1, meter.pixels.data());
            bed.batch.drawText ("MW", 210.0f, 5.0f, 40.0f, white, 1.0f, alignLeft, sansFont, 0.0f);
        });
        texture = meter.texture;
    }));
    GlTestHarness::savePng (image, kavo::test::glSnapshotFolder().getChildFile ("spectrogram-image.png"));
    ASSERT_NE (texture, 0u);

    // The three texts came out alike, and they are there.
    int lit = 0;
    for (int offset : { 100, 200 })
    {
        int differing = 0;
        for (int y = 0; y < 55; ++y)
            for (int x = 0; x < 100; ++x)
                for (int c = 0; c < 3; ++c)
                {
                    const float a = image.at (x, y, c), b = image.at (x + offset, y, c);
                    differing += std::fabs (a - b) > 2.5f / 255.0f ? 1 : 0;
                    lit += a > 0.9f ? 1 : 0;
                }
        EXPECT_EQ (differing, 0) << "text at " << 10 + offset;
    }
    EXPECT_GT (lit, 300);

    // Image rows: the lower half (low frequencies) at the palette's end, the
    // upper half at the dark floor.
    const float g = tileUiScale (tileW, tileH);
    const int left = (int) (tileX + 14.0f * g), top = (int) (tileY + 28.0f * g);
    const int imageW = (int) (tileW - 58.0f * g), imageH = (int) (tileH - 42.0f * g);
    const Rgb high = paletteColour (palettes[bed.paletteIndex], 1.0f);
    const Rgb low = paletteColour (palettes[bed.paletteIndex], 0.0f);
    for (int x : { left + 5, left + imageW / 2, left + imageW - 5 })
    {
        SCOPED_TRACE (testing::Message() << "x " << x);
        const int lowRow = top + imageH * 3 / 4, highRow = top + imageH / 4;
        EXPECT_NEAR (image.at (x, lowRow, 0), high.r, 3.0f / 255.0f);
        EXPECT_NEAR (image.at (x, lowRow, 1), high.g, 3.0f / 255.0f);
        EXPECT_NEAR (image.at (x, lowRow, 2), high.b, 3.0f / 255.0f);
        EXPECT_NEAR (image.at (x, highRow, 0), 0.15f * 0.05f * low.r, 3.0f / 255.0f);
        EXPECT_NEAR (image.at (x, highRow, 1), 0.15f * 0.05f * low.g, 3.0f / 255.0f);
    }

    ASSERT_TRUE (bed.harness.run ([&] { meter.releaseGL (bed.batch); }));
    EXPECT_EQ (meter.texture, 0u);
    bool alive = true;
    ASSERT_TRUE (bed.harness.run ([&] { alive = glIsTexture (texture) == GL_TRUE; }));
    EXPECT_FALSE (alive);
}
