#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavo::test
{

// A mouse event of the main mouse source at (x, y) in the component's coordinates,
// with no buttons or modifiers, for calling a component's mouse handlers directly.
inline juce::MouseEvent mouseAt (juce::Component& component, float x, float y, int clicks = 1)
{
    const juce::Point<float> p (x, y);
    const auto time = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, time, p, time, clicks,
                             false);
}

} // namespace kavo::test
