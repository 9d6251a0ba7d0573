#include "platform/UserDirs.h"

#include "platform/OutsideText.h"
#include "platform/RegularFile.h"

namespace kavo
{

namespace
{
// A real user-dirs.dirs holds a few hundred bytes; anything far larger is no such file.
constexpr size_t maxUserDirsBytes = 64 * 1024;

// The value of a line NAME="value" with the shell escapes \" \\ \$ \` undone, or
// nothing when the line does not assign name.
bool readAssignment (const juce::String& line, const char* name, juce::String& value)
{
    const juce::String trimmed = line.trim();
    const juce::String prefix = juce::String (name) + "=";
    if (! trimmed.startsWith (prefix))
        return false;

    const juce::String quoted = trimmed.substring (prefix.length()).trim();
    if (quoted.length() < 2 || ! quoted.startsWithChar ('"') || ! quoted.endsWithChar ('"'))
        return false;

    const juce::String inner = quoted.substring (1, quoted.length() - 1);
    value.clear();
    for (int i = 0; i < inner.length(); ++i)
    {
        const auto c = inner[i];
        if (c == '\\' && i + 1 < inner.length())
            value << inner[++i];
        else
            value << c;
    }
    return true;
}
} // namespace

juce::StringArray userDirsValues (const juce::String& userDirsText, const char* key)
{
    juce::StringArray values;
    juce::StringArray lines;
    lines.addLines (userDirsText);
    for (const auto& line : lines)
    {
        if (line.trimStart().startsWithChar ('#'))
            continue;
        juce::String value;
        if (readAssignment (line, key, value))
            values.add (value);
    }
    return values;
}

std::optional<juce::String> readUserDirs (const juce::File& file)
{
    const auto bytes = readRegularFile (file, maxUserDirsBytes);
    if (! bytes)
        return std::nullopt;
    return outsideText (static_cast<const char*> (bytes->getData()), bytes->getSize());
}

} // namespace kavo
