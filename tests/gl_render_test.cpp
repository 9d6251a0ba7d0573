/*
 * Drives the GL batch renderer through an off-screen render bed and checks the pixels it reads
 * back against values worked out by hand: vignette falloff, star counts, bloom, blending,
 * anti-aliased edges, text placement and texturing. Most tests share one static 320 by 200 bed
 * opened once per suite, so a test that changes batch state, such as an attribute location, must
 * put it back before it returns. Direct GL calls and reads of batch internals happen inside a
 * lambda passed to harness.run, and the test asserts that run succeeded. The GlRenderContext tests
 * build their own beds to check that closing releases every GL object, that reopening draws the
 * same picture, and that a core profile matches compatibility.
 */
#include "render/GlBatch.h"
#include "support/BatchDecoder.h"
#include "support/GlRenderBed.h"
#include "support/GlTestHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace kavo;
using kavo::test::CompositeSettings;
using kavo::test::GlObjectCount;
using kavo::test::GlTestHarness;
using kavo::test::PixelImage;
using kavo::test::RenderBed;
using namespace juce::gl;

namespace
{
// Fully saturated in every channel, so a fill can be checked for clipping at 1 and for what the
// bright pass keeps.
const Rgb white { 1.0f, 1.0f, 1.0f };
// Tests read warmGrey.background and scale it by vignette and coverage factors to get expected
// pixels.
const Palette warmGrey { "test", {}, {}, {}, { 0.8f, 0.6f, 0.4f }, false };
const Palette& black = kavo::test::blackPalette;
// Allows about two steps of 8-bit rounding between the shader's float result and the byte read
// back.
constexpr float pixelTolerance = 2.5f / 255.0f;

// Writes the image as a PNG into the snapshot folder for viewing; the assertions read the image
// itself, not the file.
void snapshot (const PixelImage& image, const char* name)
{
    GlTestHarness::savePng (image, kavo::test::glSnapshotFolder().getChildFile (juce::String (name) + ".png"));
}

// Compares the three colour channels only; alpha is checked on its own where a test needs it. The
// trace tags each failure with the pixel's coordinates.
void expectPixel (const PixelImage& image, int x, int y, float r, float g, float b, float tolerance = pixelTolerance)
{
    SCOPED_TRACE (testing::Message() << "pixel " << x << ", " << y);
    EXPECT_NEAR (image.at (x, y, 0), r, tolerance);
    EXPECT_NEAR (image.at (x, y, 1), g, tolerance);
    EXPECT_NEAR (image.at (x, y, 2), b, tolerance);
}

class GlRender : public ::testing::Test
{
protected:
    // One bed serves the whole suite. If opening fails, SetUp below stops each test before it can
    // use a missing bed.
    static void SetUpTestSuite()
    {
        bed = std::make_unique<RenderBed> (320, 200);
        ASSERT_TRUE (bed->open()) << "no OpenGL context (is DISPLAY an Xvfb with GLX?)";
    }
    // Releases the bed, and with it the context, after the last test in the suite.
    static void TearDownTestSuite() { bed.reset(); }

    void SetUp() override { ASSERT_TRUE (bed != nullptr && bed->programsBuilt); }

    // Shared by every GlRender test, so anything a test changes on bed->batch is still in place
    // for the tests that follow.
    static std::unique_ptr<RenderBed> bed;
};

std::unique_ptr<RenderBed> GlRender::bed;
// Bytes of two pictures of the same size that differ by more than rounding (2 of 255).
int bytesDifferingBeyondRounding (const PixelImage& a, const PixelImage& b)
{
    int differing = 0;
    // Stops at the shorter buffer, so callers assert equal sizes first; every byte, alpha
    // included, counts once when it differs by 3 or more.
    for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i)
        differing += std::abs ((int) a.rgba[i] - (int) b.rgba[i]) > 2 ? 1 : 0;
    return differing;
}

} // namespace

TEST_F (GlRender, EmptySceneIsTheBackgroundUnderTheVignette)
{
    // Centre of 200 x 120 is pixel (100, 60). The factor is 1 - 0.55 x (dx^2 + dy^2), with dx and
    // dy as fractions of width and height from the centre, so a corner gives 0.25 + 0.25 = 0.5 and
    // 0.725.
    const PixelImage image = bed->render (200, 120, [] (GlBatch&) {}, { &warmGrey, 0.8f, 0.0f, 0.0f });
    snapshot (image, "empty-scene-vignette");
    const auto& bg = warmGrey.background;
    // Centre: full background; corners: 1 - 0.55 x 0.5; edge middles: 1 - 0.55 x 0.25.
    struct Case { int x, y; float factor; };
    const Case cases[] = { { 100, 60, 1.0f }, { 0, 0, 0.725f }, { 199, 0, 0.725f }, { 0, 119, 0.725f },
                           { 199, 119, 0.725f }, { 0, 60, 0.8625f }, { 100, 0, 0.8625f } };
    for (const auto& c : cases)
        expectPixel (image, c.x, c.y, bg.r * c.factor, bg.g * c.factor, bg.b * c.factor, 0.01f);
    // Reads the raw alpha byte of every pixel, not only the sampled cases.
    for (int i = 0; i < image.width * image.height; ++i)
        ASSERT_EQ (image.rgba[(size_t) i * 4 + 3], 255) << "the composite writes alpha 1 everywhere";
}

TEST_F (GlRender, StarsAppearOnlyWhenAskedFor)
{
    // A pixel counts as lit when its blue channel is above 1.5 of 255.
    const auto litPixels = [] (const PixelImage& image)
    {
        int n = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                n += image.at (x, y, 2) > 1.5f / 255.0f ? 1 : 0;
        return n;
    };
    // Cells are 1/70 of the height, 10 pixels here: about 175 of them hold a star
    // of radius 0.45 pixel, so each lights a pixel or so.
    const PixelImage none = bed->render (1000, 700, [] (GlBatch&) {}, { &black, 0.0f, 0.0f, 2.0f });
    const PixelImage some = bed->render (1000, 700, [] (GlBatch&) {}, { &black, 0.0f, 1.0f, 2.0f });
    snapshot (some, "starfield");
    EXPECT_EQ (litPixels (none), 0);
    EXPECT_GT (litPixels (some), 40);
    EXPECT_LT (litPixels (some), 400);
}

TEST_F (GlRender, WhiteFillSaturatesAndBloomsOnlyWithGlow)
{
    // A 40 x 40 square centred on (160, 100), the middle of the 320 x 200 frame.
    const auto draw = [] (GlBatch& b) { b.fillRect (140, 80, 40, 40, white, 1.0f); };
    const PixelImage plain = bed->render (320, 200, draw, { &warmGrey, 0.0f, 0.0f, 0.0f });
    const PixelImage glowing = bed->render (320, 200, draw, { &warmGrey, 1.0f, 0.0f, 0.0f });
    snapshot (glowing, "white-fill-bloom");

    // White reads exactly 1 with and without glow, so the bloom does not push a saturated pixel
    // past the top.
    expectPixel (plain, 160, 100, 1.0f, 1.0f, 1.0f);
    expectPixel (glowing, 160, 100, 1.0f, 1.0f, 1.0f);

    // Outside the fill: glow 0 leaves the background as it is, glow 1 adds light
    // that fades with distance.
    const auto& bg = warmGrey.background;
    const float vignette = 1.0f - 0.55f * (0.15f * 0.15f + 0.0f);  // (112, 100) is 0.15 of the width from the centre
    expectPixel (plain, 112, 100, bg.r * vignette, bg.g * vignette, bg.b * vignette, 0.01f);
    // Pixel 134 is 6 pixels left of the fill's edge at 140 and pixel 115 is 25 away: glow must add
    // over 0.05 of blue near the fill and less farther out.
    EXPECT_GT (glowing.at (134, 100, 2), plain.at (134, 100, 2) + 0.05f);
    EXPECT_GT (glowing.at (134, 100, 2) - plain.at (134, 100, 2), glowing.at (115, 100, 2) - plain.at (115, 100, 2));
    // Samples every seventh pixel outside a 2-pixel margin round the fill (138..182, 78..122).
    // Without glow, no sample may be bluer than the background.
    for (int y = 0; y < plain.height; y += 7)
        for (int x = 0; x < plain.width; x += 7)
        {
            if (x < 138 || x > 182 || y < 78 || y > 122)
            {
                ASSERT_LT (plain.at (x, y, 2), bg.b + pixelTolerance) << x << ", " << y;
            }
        }
}

TEST_F (GlRender, BrightPassKeepsNineTenthsOfWhiteThroughTheBlur)
{
    // A white target leaves 1 - 0.1 in the bright pass; the blur weights sum to one.
    PixelImage bloom;
    // Reads bloomA straight after the frame to see the blurred bright pass on its own, without the
    // composite on top.
    ASSERT_TRUE (bed->harness.run ([&]
    {
        bed->renderFrame (200, 120, [] (GlBatch& b) { b.fillRect (0, 0, 200, 120, white, 1.0f); },
                          { &black, 1.0f, 0.0f, 0.0f });
        bloom = GlTestHarness::readPixels (bed->batch.bloomA->getFrameBufferID(), bed->batch.bloomA->getWidth(),
                                           bed->batch.bloomA->getHeight());
    }));
    // The 200 x 120 target quartered gives 50 x 30.
    ASSERT_EQ (bloom.width, 50);
    ASSERT_EQ (bloom.height, 30);
    // Centre, both far corners and an off-centre point all read 0.9, so the blur leaves an even
    // field unchanged right up to the borders.
    for (const auto& p : { std::pair { 25, 15 }, { 0, 0 }, { 49, 29 }, { 10, 20 } })
        expectPixel (bloom, p.first, p.second, 0.9f, 0.9f, 0.9f);
}

TEST_F (GlRender, CoverageHalfShowsHalfTheBackground)
{
    // Black at coverage 0.5 over the background. At the frame centre (100, 60) the vignette factor
    // is 1, so exactly half the background shows.
    const PixelImage image = bed->render (200, 120, [] (GlBatch& b) { b.fillRect (0, 0, 200, 120, { 0, 0, 0 }, 0.5f); },
                                          { &warmGrey, 0.0f, 0.0f, 0.0f });
    const auto& bg = warmGrey.background;
    expectPixel (image, 100, 60, bg.r * 0.5f, bg.g * 0.5f, bg.b * 0.5f);
}

TEST_F (GlRender, OverAndAdditiveBlendDiffer)
{
    // Red then green, both at alpha 0.5, over black.
    const auto draw = [] (bool additive)
    {
        return [additive] (GlBatch& b)
        {
            b.setAdditive (additive);
            b.fillRect (20, 20, 60, 60, { 1, 0, 0 }, 0.5f);
            b.fillRect (20, 20, 60, 60, { 0, 1, 0 }, 0.5f);
        };
    };
    const PixelImage over = bed->render (100, 100, draw (false));
    const PixelImage additive = bed->render (100, 100, draw (true));
    expectPixel (over, 50, 50, 0.25f, 0.5f, 0.0f);
    expectPixel (additive, 50, 50, 0.5f, 0.5f, 0.0f);

    // Switching the blend between two identical primitives within one frame.
    const PixelImage mixed = bed->render (100, 100, [] (GlBatch& b)
    {
        b.fillRect (10, 10, 30, 30, { 1, 0, 0 }, 0.5f);
        b.fillRect (10, 10, 30, 30, { 1, 0, 0 }, 0.5f);
        b.setAdditive (true);
        b.fillRect (60, 60, 30, 30, { 1, 0, 0 }, 0.5f);
        b.fillRect (60, 60, 30, 30, { 1, 0, 0 }, 0.5f);
    });
    expectPixel (mixed, 25, 25, 0.75f, 0.0f, 0.0f);
    expectPixel (mixed, 75, 75, 1.0f, 0.0f, 0.0f);
}

TEST_F (GlRender, EdgesFadeOutsideDiscsAndLines)
{
    const PixelImage image = bed->render (200, 100, [] (GlBatch& b)
    {
        b.fillDisc (50, 50, 20, white, 1.0f);
        const float line[] = { 110, 50, 190, 50 };
        b.polylineSolid (line, 2, 6, white, 1.0f, false);
    });
    snapshot (image, "disc-and-line");
    // Disc: solid inside, fading across the nominal radius, nothing beyond the fringe.
    // Pixel centres sit at n + 0.5: pixel 50 + k is k + 0.5 from the centre. The fade
    // runs from 19.25 to 20.75 and is half way at the nominal radius of 20.
    EXPECT_NEAR (image.at (50, 50, 0), 1.0f, pixelTolerance);
    // Pixel 68's centre is 18.5 out, before the fade starts at 19.25. Pixel 69 (19.5) is above
    // half, 70 (20.5) is below half, and 71 (21.5) lies past 20.75.
    EXPECT_NEAR (image.at (50 + 18, 50, 0), 1.0f, pixelTolerance);
    EXPECT_GT (image.at (50 + 19, 50, 0), 0.5f);
    EXPECT_LT (image.at (50 + 19, 50, 0), 0.99f);
    EXPECT_GT (image.at (50 + 20, 50, 0), 0.02f);
    EXPECT_LT (image.at (50 + 20, 50, 0), 0.5f);
    EXPECT_LT (image.at (50 + 21, 50, 0), pixelTolerance);
    // Line of width 6 around y = 50 (pixel rows 47..52 are inside, centres at n + 0.5).
    EXPECT_NEAR (image.at (150, 50, 0), 1.0f, pixelTolerance);
    // Half width 3 puts the edges at 47 and 53. Row 48's centre (48.5) is 1.5 inside; rows 45
    // (45.5) and 54 (54.5) are 1.5 outside.
    EXPECT_NEAR (image.at (150, 48, 0), 1.0f, 0.05f);
    EXPECT_LT (image.at (150, 45, 0), pixelTolerance);
    EXPECT_LT (image.at (150, 54, 0), pixelTolerance);
    // Square ends stop at the end points.
    EXPECT_LT (image.at (192, 50, 0), pixelTolerance);
}

TEST_F (GlRender, TextLandsInsideTheQuadsDrawTextQueued)
{
    // decodeBatch runs inside the draw callback, while the batch still holds the queued quads.
    kavo::test::DecodedBatch queued;
    const PixelImage image = bed->render (320, 200, [&] (GlBatch& b)
    {
        b.drawText ("KAVO 42", 160, 70, 40, white, 1.0f, alignCentre, monoFont, 2.0f);
        queued = kavo::test::decodeBatch (b);
    });
    snapshot (image, "text");
    {
        // Deletes first because a JUCE FileOutputStream writes at the end of an existing file.
        const auto atlasFile = kavo::test::glSnapshotFolder().getChildFile ("text-atlas.png");
        atlasFile.deleteFile();
        juce::FileOutputStream stream (atlasFile);
        if (stream.openedOk())
            juce::PNGImageFormat().writeImageToStream (bed->batch.textAtlas.image, stream);
    }
    // One quad for each of the seven characters of "KAVO 42", the space included.
    ASSERT_EQ (queued.textQuads.size(), 7u);

    // Sorts every pixel whose red is above 0.5 by whether its centre lies in any quad. A single
    // one outside all quads fails the test.
    int ink = 0, stray = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            if (image.at (x, y, 0) < 0.5f)
                continue;
            bool inside = false;
            for (const auto& q : queued.textQuads)
                inside = inside || (x + 0.5f >= q.x && x + 0.5f <= q.x + q.w && y + 0.5f >= q.y && y + 0.5f <= q.y + q.h);
            (inside ? ink : stray) += 1;
        }
    EXPECT_GT (ink, 300);
    EXPECT_EQ (stray, 0);

    // The space's cell stays empty (its neighbours' cells overlap its sides).
    const auto& space = queued.textQuads[4];
    // Index 4 is the space. Two pixels are cut from each side so the overlapping cells of "O" and
    // "4" are left out.
    for (int y = (int) space.y; y < (int) (space.y + space.h); ++y)
        for (int x = (int) space.x + 2; x < (int) (space.x + space.w) - 2; ++x)
            ASSERT_LT (image.at (x, y, 0), 0.5f) << x << ", " << y;
}

TEST_F (GlRender, SmallTextKeepsItsThinStrokes)
{
    // Meters label their axes with signs at about a tenth of the atlas size: a "+"
    // must not lose its upright stroke and read as "-", at any sub-pixel position.
    struct Case
    {
        int font;
        float size;
    };
    // Four font and size pairs at four sub-pixel offsets: sixteen plus and minus pairs, 32 renders
    // in all.
    const Case cases[] = { { monoFont, 8.0f }, { monoFont, 10.0f }, { sansFont, 8.0f }, { sansFont, 10.0f } };
    for (const auto& c : cases)
        for (float offset : { 0.0f, 0.25f, 0.5f, 0.75f })
        {
            SCOPED_TRACE (testing::Message() << "font " << c.font << ", size " << c.size << ", offset " << offset);
            auto glyph = [&] (const char* text)
            {
                return bed->render (64, 32, [&] (GlBatch& b)
                {
                    b.drawText (text, 20.0f + offset, 8.0f + offset, c.size, white, 1.0f, alignLeft, c.font, 0.0f);
                });
            };
            // Both glyphs are drawn at the same spot, so a pixel-by-pixel comparison leaves only
            // the plus's upright stroke.
            const PixelImage plus = glyph ("+"), minus = glyph ("-");
            // The upright stroke: ink of the plus where the minus has none.
            int upright = 0;
            for (int y = 0; y < plus.height; ++y)
                for (int x = 0; x < plus.width; ++x)
                    upright += plus.at (x, y, 0) > 0.3f && minus.at (x, y, 0) < 0.1f ? 1 : 0;
            EXPECT_GE (upright, 2);
        }
}

TEST_F (GlRender, TexturedQuadMultipliesColourByTexel)
{
    PixelImage image;
    ASSERT_TRUE (bed->harness.run ([&]
    {
        GLuint texture = 0;
        // Texel (128, 255, 64) times the quad colour (1, 1, 0.5) gives 128/255, 1 and 32/255 at
        // the centre.
        const uint8_t texel[4] = { 128, 255, 64, 255 };
        glGenTextures (1, &texture);
        glBindTexture (GL_TEXTURE_2D, texture);
        // Nearest filtering and unpack alignment 1 make the single texel come out exactly, with no
        // blending and no row padding.
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        glBindTexture (GL_TEXTURE_2D, 0);
        image = bed->renderFrame (64, 64, [texture] (GlBatch& b)
        {
            b.texturedQuad (texture, 0, 0, 64, 64, 0, 1, 1, 0, { 1.0f, 1.0f, 0.5f }, 1.0f);
        });
        glDeleteTextures (1, &texture);
    }));
    expectPixel (image, 32, 32, 128.0f / 255.0f, 1.0f, 32.0f / 255.0f);
}

TEST_F (GlRender, MissingAttributeLocationIsSkipped)
{
    // A program whose compiler dropped an attribute reports location -1; drawing
    // must leave it alone rather than pass it to GL as an index.
    PixelImage image;
    GLenum error = GL_NO_ERROR;
    ASSERT_TRUE (bed->harness.run ([&]
    {
        // The bed is shared, so the real location is saved here and put back once the frame is
        // done.
        const GLint saved = bed->batch.attribUv;
        // Drains errors left from earlier work, so the read after the frame sees only errors from
        // this frame.
        while (glGetError() != GL_NO_ERROR) {}
        image = bed->renderFrame (50, 50, [] (GlBatch& b)
        {
            b.attribUv = -1;
            b.fillRect (10, 10, 30, 30, white, 1.0f);
            // Flushes inside the callback so the draw is issued while attribUv is still -1.
            b.flush();
        });
        error = glGetError();
        bed->batch.attribUv = saved;
    }));
    EXPECT_EQ (error, (GLenum) GL_NO_ERROR);
    expectPixel (image, 25, 25, 1.0f, 1.0f, 1.0f);
}

TEST_F (GlRender, BloomBuffersAreAQuarterOfTheTargetAtLeastFour)
{
    // Scene buffers are at least 1 x 1; bloom buffers are a quarter of the scene, rounded down,
    // but never under 4. For example 10 / 4 = 2.5 becomes 4, and 321 / 4 = 80.25 becomes 80.
    struct Case { int w, h; int sceneW, sceneH; int bloomW, bloomH; };
    const Case cases[] = {
        { 10, 10, 10, 10, 4, 4 },
        { 1000, 600, 1000, 600, 250, 150 },
        { 17, 3, 17, 3, 4, 4 },
        { 0, 0, 1, 1, 4, 4 },      // a minimised window: never a zero-sized framebuffer
        { 321, -5, 321, 1, 80, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.w << " x " << c.h);
        int scene[2] {}, bloomA[2] {}, bloomB[2] {};
        bool valid = false;
        ASSERT_TRUE (bed->harness.run ([&]
        {
            auto& b = bed->batch;
            b.beginFrame (c.w, c.h);
            scene[0] = b.sceneBuffer->getWidth();
            scene[1] = b.sceneBuffer->getHeight();
            bloomA[0] = b.bloomA->getWidth();
            bloomA[1] = b.bloomA->getHeight();
            bloomB[0] = b.bloomB->getWidth();
            bloomB[1] = b.bloomB->getHeight();
            valid = b.sceneBuffer->isValid() && b.bloomA->isValid() && b.bloomB->isValid();
            // Closes the frame begun above; negative sizes are raised to 0 before they are passed
            // in.
            b.composite (black, 1.0f, 0.0f, 1.0f, 0, std::max (c.w, 0), std::max (c.h, 0));
        }));
        EXPECT_TRUE (valid);
        EXPECT_EQ (scene[0], c.sceneW);
        EXPECT_EQ (scene[1], c.sceneH);
        EXPECT_EQ (bloomA[0], c.bloomW);
        EXPECT_EQ (bloomA[1], c.bloomH);
        EXPECT_EQ (bloomB[0], c.bloomW);
        EXPECT_EQ (bloomB[1], c.bloomH);
    }
}

TEST_F (GlRender, FramebuffersAreRemadeOncePerSizeChange)
{
    // framebufferGeneration is recorded after each beginFrame.
    std::vector<int> generations;
    ASSERT_TRUE (bed->harness.run ([&]
    {
        auto& b = bed->batch;
        for (const auto& size : { std::pair { 300, 200 }, { 300, 200 }, { 300, 200 }, { 310, 200 }, { 310, 200 }, { 300, 200 } })
        {
            b.beginFrame (size.first, size.second);
            generations.push_back (b.framebufferGeneration);
        }
    }));
    ASSERT_EQ (generations.size(), 6u);
    const int g0 = generations[0];
    // Repeating a size keeps the generation. 300 to 310 raises it once, and going back to 300
    // raises it again, so an earlier size's framebuffers are not reused.
    const std::vector<int> expected { g0, g0, g0, g0 + 1, g0 + 1, g0 + 2 };
    EXPECT_EQ (generations, expected);
}

// Counts live GL objects against a bare context, checks that every held name is gone after close,
// and compares pixels across a reopen.
TEST (GlRenderContext, ClosingReleasesEveryObjectAndReopeningRebuildsThem)
{
    RenderBed bed (160, 120);
    // The names are copied before release so afterRelease can ask GL whether any of them still
    // exist.
    struct Held { GLuint programs[8] {}; GLuint buffer = 0, atlas = 0, framebuffers[3] {}, textures[3] {}; };
    Held held;
    GlObjectCount baseline, beforeRelease, afterRelease;
    bool anyHeldNameAlive = true;

    // Records the batch's object names and the live counts before release.
    bed.onClosing = [&]
    {
        auto& b = bed.batch;
        int p = 0;
        for (auto* program : { &b.batchProgram, &b.thresholdProgram, &b.blurProgram, &b.compositeProgram,
                               &b.untexturedProgram, &b.starlessCompositeProgram, &b.starCellProgram, &b.starProgram })
            held.programs[p++] = (*program)->getProgramID();
        held.buffer = b.vertexBuffer;
        held.atlas = b.atlasTexture;
        const juce::OpenGLFrameBuffer* fbs[] = { b.sceneBuffer.get(), b.bloomA.get(), b.bloomB.get() };
        for (int i = 0; i < 3; ++i)
        {
            held.framebuffers[i] = fbs[i]->getFrameBufferID();
            held.textures[i] = fbs[i]->getTextureID();
        }
        beforeRelease = GlTestHarness::countLiveObjects();
    };
    bed.afterRelease = [&]
    {
        afterRelease = GlTestHarness::countLiveObjects();
        bool alive = false;
        for (GLuint p : held.programs)
            alive = alive || glIsProgram (p);
        alive = alive || glIsBuffer (held.buffer) || glIsTexture (held.atlas);
        for (int i = 0; i < 3; ++i)
            alive = alive || glIsFramebuffer (held.framebuffers[i]) || glIsTexture (held.textures[i]);
        anyHeldNameAlive = alive;
    };

    // What a bare context holds, before the batch makes anything.
    bed.harness.onContextCreated = [&, build = bed.harness.onContextCreated]
    {
        baseline = GlTestHarness::countLiveObjects();
        build();
    };

    const auto draw = [] (GlBatch& b)
    {
        b.fillRect (40, 30, 80, 60, white, 1.0f);
        b.drawText ("A", 10, 10, 20, white, 1.0f, alignLeft, sansFont, 0.0f);
    };
    const CompositeSettings settings { &warmGrey, 0.8f, 0.5f, 1.0f };
    ASSERT_TRUE (bed.open());
    const PixelImage first = bed.render (160, 120, draw, settings);

    bed.harness.close();
    // Eight programs, three framebuffers, four textures and one vertex buffer.
    EXPECT_EQ (beforeRelease.programs - baseline.programs, 8);
    EXPECT_EQ (beforeRelease.framebuffers - baseline.framebuffers, 3);
    EXPECT_EQ (beforeRelease.textures - baseline.textures, 4);  // atlas + three framebuffer textures
    EXPECT_EQ (beforeRelease.buffers - baseline.buffers, 1);
    EXPECT_FALSE (anyHeldNameAlive);
    // After release, the total must be back to the bare context's.
    EXPECT_EQ (afterRelease.total(), baseline.total())
        << "programs " << afterRelease.programs << ", buffers " << afterRelease.buffers << ", textures "
        << afterRelease.textures << ", framebuffers " << afterRelease.framebuffers;
    // Fields are reset to zero or null, and the reopen below must rebuild from that state.
    EXPECT_EQ (bed.batch.fbWidth, 0);
    EXPECT_EQ (bed.batch.vertexBuffer, 0u);
    EXPECT_EQ (bed.batch.atlasTexture, 0u);
    EXPECT_EQ (bed.batch.batchProgram, nullptr);

    // A new context builds everything again and draws the same picture.
    ASSERT_TRUE (bed.open());
    // The second open must create a second context.
    EXPECT_EQ (bed.harness.contextsCreated(), 2);
    const PixelImage second = bed.render (160, 120, draw, settings);
    ASSERT_EQ (first.rgba.size(), second.rgba.size());
    // The rebuilt context must draw the first picture again, to within rounding.
    EXPECT_EQ (bytesDifferingBeyondRounding (first, second), 0);
    EXPECT_GT (second.at (80, 60, 0), 0.99f);
}

TEST (GlRenderContext, CoreProfileDrawsLikeTheCompatibilityProfile)
{
    const auto draw = [] (GlBatch& b)
    {
        b.fillDisc (60, 50, 20, { 0.2f, 0.9f, 0.4f }, 1.0f);
        const float path[] = { 10, 90, 60, 70, 110, 90 };
        b.polylineSolid (path, 3, 4, white, 0.8f, false);
        b.drawText ("Kv", 70, 10, 30, white, 1.0f, alignLeft, monoFont, 0.0f);
    };
    const CompositeSettings settings { &warmGrey, 0.8f, 0.6f, 3.0f };

    PixelImage images[2];
    juce::String versions[2];
    for (int core = 0; core < 2; ++core)
    {
        // The third argument true asks for a core profile context.
        RenderBed bed (120, 100, core == 1);
        ASSERT_TRUE (bed.open()) << (core ? "core" : "compatibility");
        bed.harness.run ([&] { versions[core] = GlTestHarness::versionString(); });
        images[core] = bed.render (120, 100, draw, settings);
    }
    snapshot (images[1], "core-profile");
    // The version string must say "Core", so the comparison really involves two profiles.
    EXPECT_TRUE (versions[1].contains ("Core")) << versions[1];
    ASSERT_EQ (images[0].rgba.size(), images[1].rgba.size());
    EXPECT_EQ (bytesDifferingBeyondRounding (images[0], images[1]), 0);
    // The green disc's centre has green 0.9, so the core image is not empty.
    EXPECT_GT (images[1].at (60, 50, 1), 0.85f);
}
