/*
 * Treats HOME as usable when it is unset or reads as valid UTF-8, and removes it from the
 * environment when it is neither.
 */
#include "platform/HomeVariable.h"

#include "platform/OutsideText.h"

#include <cstdlib>

namespace kavo
{

bool isHomeVariableUsable()
{
#if JUCE_WINDOWS
    return true;
#else
    return std::getenv ("HOME") == nullptr || environmentText ("HOME").has_value();
#endif
}

void removeUnusableHomeVariable()
{
#if ! JUCE_WINDOWS
    if (! isHomeVariableUsable())
        unsetenv ("HOME");
#endif
}

} // namespace kavo
