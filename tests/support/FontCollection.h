#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <vector>

namespace kavo::test
{

// A font collection ('ttcf') whose list of faces names the first face of each font
// file given, in order; a file given more than once is stored once and listed at
// each place. The data is padded to the 32 bytes a face that FreeType wants of a
// collection before it reads the list.
inline juce::MemoryBlock fontCollection (const std::vector<juce::File>& faces)
{
    const auto headerSize = static_cast<uint32_t> (12 + 4 * faces.size());
    juce::MemoryOutputStream fonts;
    std::map<juce::File, uint32_t> offsets;

    for (const auto& face : faces)
    {
        if (offsets.count (face) != 0)
            continue;

        juce::MemoryBlock font;
        face.loadFileAsData (font);
        auto* bytes = static_cast<uint8_t*> (font.getData());
        const auto here = headerSize + static_cast<uint32_t> (fonts.getDataSize());
        // The table offsets of a font count from the start of the file it is in.
        const int numTables = (bytes[4] << 8) | bytes[5];
        for (int table = 0; table < numTables; ++table)
        {
            auto* offset = bytes + 12 + 16 * table + 8;
            const auto moved = juce::ByteOrder::bigEndianInt (offset) + here;
            for (int byte = 0; byte < 4; ++byte)
                offset[byte] = static_cast<uint8_t> (moved >> (24 - 8 * byte));
        }
        offsets[face] = here;
        fonts.write (font.getData(), font.getSize());
        while (fonts.getDataSize() % 4 != 0)
            fonts.writeByte (0);
    }

    juce::MemoryOutputStream collection;
    collection.write ("ttcf", 4);
    collection.writeIntBigEndian (0x00010000);
    collection.writeIntBigEndian (static_cast<int> (faces.size()));
    for (const auto& face : faces)
        collection.writeIntBigEndian (static_cast<int> (offsets[face]));
    collection << fonts.getMemoryBlock();
    if (collection.getDataSize() < 32 * faces.size())
        collection.writeRepeatedByte (0, 32 * faces.size() - collection.getDataSize());
    return collection.getMemoryBlock();
}

} // namespace kavo::test
