#pragma once

namespace kavo
{

// True when the editor can have an OpenGL context: on Linux the X server must
// offer GLX (without it JUCE's context set-up crashes); elsewhere the system
// always provides OpenGL. Message thread only.
bool openGLAvailable();

} // namespace kavo
