#pragma once

#include <juce_opengl/juce_opengl.h>

#include <functional>

namespace kavo::dev
{

// Runs fn on the context's GL thread (with the context active) and waits for it
// for up to timeoutSeconds. True when fn ran. When it has not started by the
// timeout it is cancelled and never runs (false); when it is running just then,
// this waits for it to finish (true), so fn never outlives the call.
bool callOnGlThread (juce::OpenGLContext& context, std::function<void()> fn, double timeoutSeconds);

} // namespace kavo::dev
