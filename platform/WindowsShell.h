#pragma once

#include <juce_core/juce_core.h>

// The Windows shell's folder lookups (SHGetSpecialFolderPathW), without the min
// and max macros of windows.h. Nothing elsewhere.
#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
 #include <shlobj.h>
#endif
