#pragma once

#include <juce_core/juce_core.h>

namespace kavo
{

enum class NewFileResult
{
    created,        // the file is new, empty, and this call made it
    alreadyExists,  // something of that name exists (a file, a folder or a link)
    failed          // it could not be made for another reason (no folder, no right)
};

// Makes file, empty, only when nothing of that name exists, in one step of the file
// system: of several processes that ask for one name at once, exactly one gets it.
// (juce::File::create is no such claim: it succeeds for a file that exists.)
NewFileResult createNewFile (const juce::File& file);

} // namespace kavo
