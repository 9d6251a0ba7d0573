#pragma once

#include <juce_opengl/juce_opengl.h>

namespace kavo::dev
{

// Shows window (opaque, width x height at the top-left of the desktop) and
// attaches context to it with renderer. The component is not painted through
// GL and no frame runs unless asked for (triggerRepaint, executeOnGLThread),
// so the caller drives every frame. Message thread; the context is created
// asynchronously on its GL thread.
void attachGlRenderer (juce::OpenGLContext& context, juce::OpenGLRenderer& renderer, juce::Component& window,
                       int width, int height);

} // namespace kavo::dev
