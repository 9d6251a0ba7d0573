#include "platform/KeyRepeat.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
 // JUCE's own X display and lock, declared only with the X headers.
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
 #include <juce_gui_basics/juce_gui_basics.h>
#endif

namespace kavo
{

void reportKeyRepeatsAsPresses()
{
#if JUCE_LINUX || JUCE_BSD
    ::Display* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return;

    // JUCE opens libX11 at run time rather than linking it; so does this.
    juce::DynamicLibrary x11 ("libX11.so.6");
    using SetDetectableAutoRepeat = Bool (*) (::Display*, Bool, Bool*);
    const auto setDetectableAutoRepeat = (SetDetectableAutoRepeat) x11.getFunction ("XkbSetDetectableAutoRepeat");
    if (setDetectableAutoRepeat == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    Bool supported = False;
    setDetectableAutoRepeat (display, True, &supported);
#endif
}

} // namespace kavo
