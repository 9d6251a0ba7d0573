#include "platform/OpenGLSupport.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
 // JUCE's own X display and lock, declared only with the X headers.
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
 #include <juce_gui_basics/juce_gui_basics.h>
 #include <GL/glx.h>
#endif

namespace kavo
{

bool openGLAvailable()
{
#if JUCE_LINUX || JUCE_BSD
    ::Display* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    int errorBase = 0, eventBase = 0;
    return glXQueryExtension (display, &errorBase, &eventBase) == True;
#else
    return true;
#endif
}

} // namespace kavo
