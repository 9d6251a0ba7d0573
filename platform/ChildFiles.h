#pragma once

#include <juce_core/juce_core.h>

namespace kavo
{

// What JUCE's folder.findChildFiles (File::findFiles, false, wildcard) lists (the
// entries directly in folder that are no folders after following links, whose names
// match wildcard), in no particular order, but without the names that are not
// valid UTF-8: a String cannot hold such a name (it would read with U+FFFD in place
// of the bytes), so the File made of it would name another file, and a preset so
// listed could be neither loaded nor deleted. An empty File lists nothing. On
// Windows, where names are UTF-16 already, this is JUCE's own listing.
juce::Array<juce::File> findChildFilesWithUtf8Names (const juce::File& folder, const juce::String& wildcard);

} // namespace kavo
