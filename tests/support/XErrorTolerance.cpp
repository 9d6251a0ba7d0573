#include "support/XErrorTolerance.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace kavo::test
{

void tolerateXErrors()
{
    // Loads Xlib and opens the display first, so the handler goes to the real Xlib.
    if (juce::XWindowSystem::getInstance()->getDisplay() == nullptr)
        return;
    juce::X11Symbols::getInstance()->xSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
}

} // namespace kavo::test
