#include "editor/StateValues.h"

#include "render/LayoutShapes.h"

#include <cmath>
#include <limits>

namespace kavo
{

namespace
{
// The decimal prefix of the text at p (see parseDecimalPrefix); p is left on the
// first character after it.
int readDecimalPrefix (juce::String::CharPointerType& p)
{
    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    // Accumulated as a negative magnitude, which reaches INT_MIN without overflow.
    constexpr int lowest = std::numeric_limits<int>::min();
    int value = 0;
    bool saturated = false;
    for (; juce::CharacterFunctions::isDigit (*p); ++p)
    {
        const int digit = (int) (*p - '0');
        if (saturated || value < (lowest + digit) / 10)
            saturated = true;
        else
            value = value * 10 - digit;
    }

    if (saturated)
        return negative ? lowest : std::numeric_limits<int>::max();
    if (negative)
        return value;
    return value == lowest ? std::numeric_limits<int>::max() : -value;
}
} // namespace

int parseDecimalPrefix (const juce::String& text)
{
    auto p = text.getCharPointer();
    return readDecimalPrefix (p);
}

std::vector<int> parseTileList (const juce::String& text)
{
    // One pass over the characters: a piece's prefix is read where it starts (it
    // ends at the comma at the latest), then the rest of the piece is skipped.
    std::vector<int> ids;
    if (text.isEmpty())
        return ids;

    auto p = text.getCharPointer();
    for (;;)
    {
        ids.push_back (readDecimalPrefix (p));
        if ((int) ids.size() == maxLayoutTiles)
            return ids;
        while (! p.isEmpty() && *p != ',')
            ++p;
        if (p.isEmpty())
            return ids;
        ++p;
    }
}

juce::String formatTileList (const std::vector<int>& ids)
{
    juce::String text;
    for (size_t i = 0; i < ids.size(); ++i)
    {
        if (i > 0)
            text << ",";
        text << ids[i];
    }
    return text;
}

int varToInt (const juce::var& value, int fallback)
{
    constexpr double lowest = (double) std::numeric_limits<int>::min();
    constexpr double highest = (double) std::numeric_limits<int>::max();

    if (value.isString())
        return parseDecimalPrefix (value.toString());
    if (value.isInt64() || value.isDouble())
    {
        const double d = (double) value;
        if (! std::isfinite (d))
            return fallback;
        return (int) std::trunc (juce::jlimit (lowest, highest, d));
    }
    return (int) value;
}

juce::String varToText (const juce::var& value, const juce::String& fallback)
{
    if (value.isDouble() && std::isnan ((double) value))
        return fallback;
    return value.toString();
}

float restoreDisplaySetting (const juce::var& value, double fallback)
{
    const double d = (double) value;
    if (! std::isfinite (d))
        return (float) fallback;
    return (float) juce::jlimit (0.0, displaySettingLimit, d);
}

int shapeForTileCount (int n)
{
    if (n <= 1)
        return 0;
    if (n == 2)
        return 1;
    if (n == 3)
        return 7;
    if (n == 4)
        return 9;
    if (n <= 6)
        return 12;
    return 14;
}

} // namespace kavo
