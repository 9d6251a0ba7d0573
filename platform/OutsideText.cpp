/*
 * Checks bytes for well-formed UTF-8 and turns text from outside the program into a juce::String
 * only when that check passes. outsideText drops a leading UTF-8 byte-order mark first, and
 * environmentText hands it the bytes of an environment variable.
 */
#include "platform/OutsideText.h"

#include <cstdlib>
#include <cstring>

namespace kavo
{

bool isValidUtf8 (const char* bytes, size_t size) noexcept
{
    const auto* b = reinterpret_cast<const unsigned char*> (bytes);
    size_t i = 0;
    while (i < size)
    {
        const unsigned char lead = b[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The length of the sequence and the range of its second byte, which is
        // where overlong forms, surrogates and values above U+10FFFF show.
        size_t length = 0;
        unsigned char low = 0x80, high = 0xbf;
        // Leads 0xc0 and 0xc1 could only begin overlong two-byte forms, so they fall to the final
        // else and fail, as do stray continuation bytes 0x80 to 0xbf and leads above 0xf4.
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            if (lead == 0xe0) low = 0xa0;
            if (lead == 0xed) high = 0x9f;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            if (lead == 0xf0) low = 0x90;
            if (lead == 0xf4) high = 0x8f;
        }
        else
            return false;

        // The check size - i < length comes first, so a sequence cut off at the end fails before
        // any byte past the range is read. For example, E2 82 at the end has length 3 but only 2
        // bytes left.
        if (size - i < length || b[i + 1] < low || b[i + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k)
            if ((b[i + k] & 0xc0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

std::optional<juce::String> outsideText (const char* bytes, size_t size)
{
    if (size >= 3 && std::memcmp (bytes, "\xef\xbb\xbf", 3) == 0)
    {
        bytes += 3;
        size -= 3;
    }
    // JUCE reads the first byte even of an empty range.
    if (size == 0)
        return juce::String();
    if (! isValidUtf8 (bytes, size))
        return std::nullopt;
    return juce::String (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + size));
}

std::optional<juce::String> environmentText (const char* name)
{
    const char* value = std::getenv (name);
    if (value == nullptr)
        return std::nullopt;
    return outsideText (value, std::strlen (value));
}

} // namespace kavo
