/*
 * Checks a serialized juce::ValueTree byte stream before JUCE parses it. StateStreamWalker walks
 * one tree recursively and builds nothing; every count, string and var value is checked against
 * the current byte limit, the depth and element caps, a distinct-name rule for properties and a
 * strict UTF-8 rule. walkStateTree reports how many bytes the first tree spans and how many
 * elements it holds; measureStateTree returns only that length. readStateTree then gives exactly
 * those bytes to ValueTree::readFromStream and keeps the result only if JUCE stops at the same
 * byte.
 */
#include "engine/StateStream.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace
{
// Type markers of juce::var's binary form.
enum VarMarker : uint8_t
{
    markerInt = 1,
    markerBoolTrue = 2,
    markerBoolFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8,
    markerUndefined = 9
};

// Walks one ValueTree stream without building anything. Every read is checked
// against limit, the end of the bytes the current item may use.
class StateStreamWalker
{
public:
    StateStreamWalker (const uint8_t* bytes, size_t size) : data (bytes), limit (size) {}

    // Each tree counts as one element and needs a non-empty type name, then its properties (name
    // and value), then its children one level deeper; any failed check ends the whole walk with
    // false.
    bool tree (int depth)
    {
        if (depth > maxStateDepth || ! countElement() || ! string (false))
            return false;

        int numProperties = 0;
        if (! count (numProperties))
            return false;
        // The views point into data, so they stay valid for this tree's loop; a second property
        // with the same name in one tree fails.
        std::unordered_set<std::string_view> names;
        for (int i = 0; i < numProperties; ++i)
        {
            const size_t nameStart = pos;
            if (! countElement() || ! string (false))
                return false;
            // The length leaves out the NUL: a name "ab" starting at 10 leaves pos at 13, giving
            // 13 - 1 - 10 = 2.
            const std::string_view name (reinterpret_cast<const char*> (data + nameStart), pos - 1 - nameStart);
            if (! names.insert (name).second || ! value (depth))
                return false;
        }

        int numChildren = 0;
        if (! count (numChildren))
            return false;
        for (int i = 0; i < numChildren; ++i)
            if (! tree (depth + 1))
                return false;
        return true;
    }

    size_t position() const noexcept { return pos; }
    int elementCount() const noexcept { return elements; }

private:
    size_t remaining() const noexcept { return limit - pos; }

    // The counter grows even on the failing call; trees, property names and array values all share
    // the one cap.
    bool countElement() noexcept { return ++elements <= maxStateElements; }

    // OutputStream::writeCompressedInt: a head byte (sign bit, byte count 0..4), then
    // the magnitude in little-endian order. Counts and sizes are never negative.
    bool count (int& out) noexcept
    {
        if (remaining() < 1)
            return false;
        const uint8_t head = data[pos++];
        // Example: head 0x02, then 0x10 0x27, reads 0x2710 = 10000. A head of 0 gives a count of
        // 0.
        const int numBytes = head & 0x7f;
        if ((head & 0x80) != 0 || numBytes > 4 || remaining() < (size_t) numBytes)
            return false;
        uint32_t magnitude = 0;
        for (int i = 0; i < numBytes; ++i)
            magnitude |= (uint32_t) data[pos++] << (8 * i);
        // Four bytes can hold up to 0xFFFFFFFF; anything above INT_MAX fails instead of wrapping
        // negative.
        if (magnitude > (uint32_t) INT_MAX)
            return false;
        out = (int) magnitude;
        return true;
    }

    // A NUL-terminated UTF-8 string.
    bool string (bool allowEmpty) noexcept
    {
        const size_t start = pos;
        while (pos < limit && data[pos] != 0)
            ++pos;
        // The terminator must lie before limit, so a string can never run past the current item's
        // bytes.
        if (pos == limit)
            return false;
        const size_t length = pos - start;
        ++pos;
        return (allowEmpty || length > 0) && isUtf8 (data + start, length);
    }

    // juce::var::writeToStream: a byte count (0 for void), then a marker and the payload.
    bool value (int depth)
    {
        int numBytes = 0;
        if (! count (numBytes))
            return false;
        // A void var is just the zero count, with no marker byte.
        if (numBytes == 0)
            return true;
        // Marker and payload both lie before limit, so end never passes it and the fixed-size
        // cases can jump to end without reading.
        if (remaining() < (size_t) numBytes)
            return false;

        const uint8_t marker = data[pos++];
        const size_t payload = (size_t) numBytes - 1;
        const size_t end = pos + payload;

        switch (marker)
        {
            case markerInt:
                pos = end;
                return payload == 4;
            case markerInt64:
            case markerDouble:
                pos = end;
                return payload == 8;
            case markerBoolTrue:
            case markerBoolFalse:
            case markerUndefined:
                return payload == 0;
            case markerBinary:
                pos = end;
                return true;
            // string (true) stops at the first NUL, so pos == end fails a payload such as "a\0b\0"
            // that holds an earlier NUL.
            case markerString:
                // The terminating NUL is part of the payload; nothing may follow it.
                if (payload < 1 || data[end - 1] != 0)
                    return false;
                return string (true) && pos == end;
            case markerArray:
            {
                // Nested arrays count as depth, so recursion through values is bounded like
                // recursion through trees.
                if (depth + 1 > maxStateDepth)
                    return false;
                const size_t outerLimit = limit;
                // Nested reads are confined to this value's payload; the outer limit is restored
                // whether or not they succeed.
                limit = end;
                int numValues = 0;
                bool ok = count (numValues);
                for (int i = 0; ok && i < numValues; ++i)
                    ok = countElement() && value (depth + 1);
                ok = ok && pos == end;
                limit = outerLimit;
                return ok;
            }
            default:
                return false;
        }
    }

    // Shortest-form UTF-8 of code points up to U+10FFFF, as juce::String writes it.
    static bool isUtf8 (const uint8_t* s, size_t length) noexcept
    {
        size_t i = 0;
        while (i < length)
        {
            const uint8_t lead = s[i];
            int extra = 0;
            uint32_t codePoint = 0;
            if (lead < 0x80)
            {
                ++i;
                continue;
            }
            // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
            if (lead >= 0xc2 && lead <= 0xdf)
            {
                extra = 1;
                codePoint = lead & 0x1fu;
            }
            else if (lead >= 0xe0 && lead <= 0xef)
            {
                extra = 2;
                codePoint = lead & 0x0fu;
            }
            else if (lead >= 0xf0 && lead <= 0xf4)
            {
                extra = 3;
                codePoint = lead & 0x07u;
            }
            else
            {
                return false;
            }
            // The lead byte needs extra continuation bytes after it, which fails when only extra
            // or fewer bytes remain from i.
            if (length - i <= (size_t) extra)
                return false;
            for (int k = 1; k <= extra; ++k)
            {
                const uint8_t next = s[i + (size_t) k];
                if ((next & 0xc0) != 0x80)
                    return false;
                codePoint = (codePoint << 6) | (next & 0x3fu);
            }
            // Rejects overlong three- and four-byte forms and code points above U+10FFFF.
            if ((extra == 2 && codePoint < 0x800) || (extra == 3 && (codePoint < 0x10000 || codePoint > 0x10ffff)))
                return false;
            i += (size_t) extra + 1;
        }
        return true;
    }

    const uint8_t* data;
    size_t limit;
    size_t pos = 0;
    int elements = 0;
};
} // namespace

namespace
{
// Length in bytes of the well-formed tree at the start of data and its element
// count, or a length of -1.
std::pair<int, int> walkStateTree (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return { -1, 0 };
    // Capping the size at INT_MAX keeps the final position small enough for the int cast below.
    StateStreamWalker walker (static_cast<const uint8_t*> (data), std::min (size, (size_t) INT_MAX));
    // Only the first tree is checked; bytes after it are left alone and the returned length marks
    // where it ends.
    if (! walker.tree (1))
        return { -1, 0 };
    return { (int) walker.position(), walker.elementCount() };
}
} // namespace

int measureStateTree (const void* data, size_t size)
{
    return walkStateTree (data, size).first;
}

juce::ValueTree readStateTree (const void* data, int sizeInBytes, int* elementCount)
{
    if (data == nullptr || sizeInBytes <= 0)
        return {};
    const auto [length, elements] = walkStateTree (data, (size_t) sizeInBytes);
    if (length < 0)
        return {};

    // JUCE's reader sees only the checked bytes and must end exactly where the walk did.
    juce::MemoryInputStream stream (data, (size_t) length, false);
    juce::ValueTree tree = juce::ValueTree::readFromStream (stream);
    // A tree that JUCE reads differently from the walk, or that ends elsewhere, is rejected as a
    // whole.
    if (! tree.isValid() || stream.getPosition() != (juce::int64) length)
        return {};
    // The count is written only on success; on any failure the caller's value is left as it was.
    if (elementCount != nullptr)
        *elementCount = elements;
    return tree;
}
