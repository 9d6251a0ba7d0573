#pragma once

#include "render/GlBatch.h"
#include "render/Palette.h"
#include "support/GlTestHarness.h"

#include <functional>
#include <memory>

namespace kavo::test
{

// A palette whose background is black, so a picture shows only what was drawn.
inline const kavo::Palette blackPalette { "test", {}, {}, {}, { 0.0f, 0.0f, 0.0f }, false };

struct CompositeSettings
{
    const kavo::Palette* palette = &blackPalette;
    float glow = 0.0f, stars = 0.0f, time = 1.0f;
};

// A GlBatch living in a harness context, set up the way the canvas does it: the
// atlas rasterised here on the message thread, programs, buffer and atlas built
// when the context is created, everything released when it closes.
class RenderBed
{
public:
    RenderBed (int w, int h, bool coreProfile = false);
    ~RenderBed();

    bool open();

    // GL thread: one frame of w x h into an offscreen target, read back.
    PixelImage renderFrame (int w, int h, const std::function<void (kavo::GlBatch&)>& draw, CompositeSettings s = {});

    // Message thread: runs renderFrame on the GL thread and returns its picture.
    PixelImage render (int w, int h, const std::function<void (kavo::GlBatch&)>& draw, CompositeSettings s = {});

    kavo::GlBatch batch;
    GlTestHarness harness;
    bool programsBuilt = false;
    std::unique_ptr<juce::OpenGLFrameBuffer> target;
    std::function<void()> onClosing, afterRelease;
};

} // namespace kavo::test
