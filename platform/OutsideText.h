#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace kavo
{

// True when the bytes are well-formed UTF-8: every sequence complete, no overlong
// forms, no surrogates (U+D800 to U+DFFF), nothing above U+10FFFF.
bool isValidUtf8 (const char* bytes, size_t size) noexcept;

// Text that comes from outside the program (the environment, a file read as text),
// or nothing when its bytes are not valid UTF-8: such text is no setting or path
// anyone wrote, and JUCE as released sizes a string by the text it decodes but
// copies the raw bytes (this build's patched juce_core no longer does). A leading
// byte-order mark is dropped, as JUCE's own reading of text files does.
std::optional<juce::String> outsideText (const char* bytes, size_t size);

// An environment variable read through outsideText: nothing when it is unset or
// not valid UTF-8.
std::optional<juce::String> environmentText (const char* name);

} // namespace kavo
