/*
 * Makes the window visible on the desktop first, then attaches the context with component painting
 * and continuous repainting off, so GL frames run only on request.
 */
#include "tools/common/GlWindow.h"

namespace kavo::dev
{

void attachGlRenderer (juce::OpenGLContext& context, juce::OpenGLRenderer& renderer, juce::Component& window,
                       int width, int height)
{
    window.setOpaque (true);
    window.setBounds (0, 0, width, height);
    window.addToDesktop (0);
    window.setVisible (true);

    context.setRenderer (&renderer);
    context.setComponentPaintingEnabled (false);
    context.setContinuousRepainting (false);
    context.attachTo (window);
}

} // namespace kavo::dev
