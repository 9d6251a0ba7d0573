#pragma once

namespace kavo
{

// Asks the window system to report a held key's auto-repeat as further presses with
// no release between them. X11 sends each repeat as a release and a press; JUCE
// drops such a release only when the press has already arrived, so on a busy
// machine a held key seems released and pressed again. Elsewhere repeats already
// arrive as presses alone. Message thread only.
void reportKeyRepeatsAsPresses();

} // namespace kavo
