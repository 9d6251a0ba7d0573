/*
 * Ties a GlBatch to a GlTestHarness context. The constructor installs the harness hooks that build
 * and release the batch's GL resources. renderFrame draws one frame into a reusable offscreen
 * framebuffer and reads it back, and render runs that on the GL thread.
 */
#include "support/GlRenderBed.h"

#include "render/TextAtlas.h"

#include <gtest/gtest.h>

namespace kavo::test
{

RenderBed::RenderBed (int w, int h, bool coreProfile) : harness ({ w, h, coreProfile })
{
    batch.textAtlas = kavo::rasteriseTextAtlas();
    harness.onContextCreated = [this]
    {
        batch.setContext (&harness.getContext());
        programsBuilt = batch.buildPrograms();
        if (programsBuilt)
        {
            batch.createVertexBuffer();
            batch.buildTextAtlas();
        }
    };
    harness.onContextClosing = [this]
    {
        // The framebuffer goes first, while the context is still active. onClosing sees the batch
        // before its release, and afterRelease sees it after.
        target.reset();
        if (onClosing)
            onClosing();
        batch.release();
        if (afterRelease)
            afterRelease();
    };
}

RenderBed::~RenderBed()
{
    // Closing here, before any member is destroyed, keeps target and the closing hooks alive while
    // the closing callback uses them.
    harness.close();
}

bool RenderBed::open()
{
    // Fails if program building failed in the created hook, even when a context exists.
    return harness.open() && programsBuilt;
}

PixelImage RenderBed::renderFrame (int w, int h, const std::function<void (kavo::GlBatch&)>& draw, CompositeSettings s)
{
    // The target is reused across frames and remade only when the size changes.
    if (target == nullptr || target->getWidth() != w || target->getHeight() != h)
    {
        target = std::make_unique<juce::OpenGLFrameBuffer>();
        target->initialise (harness.getContext(), w, h);
    }
    batch.beginFrame (w, h);
    draw (batch);
    batch.composite (*s.palette, s.glow, s.time, s.stars, target->getFrameBufferID(), w, h);
    return GlTestHarness::readPixels (target->getFrameBufferID(), w, h);
}

PixelImage RenderBed::render (int w, int h, const std::function<void (kavo::GlBatch&)>& draw, CompositeSettings s)
{
    PixelImage image;
    // When the call does not run, the test fails and an empty picture is returned.
    EXPECT_TRUE (harness.run ([&] { image = renderFrame (w, h, draw, s); }));
    return image;
}

} // namespace kavo::test
