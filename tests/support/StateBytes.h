#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <vector>

namespace kavo::test
{

// The bytes of a tree in JUCE's binary ValueTree format, as a saved state holds them.
inline std::vector<uint8_t> bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    const auto* data = static_cast<const uint8_t*> (out.getData());
    return std::vector<uint8_t> (data, data + out.getDataSize());
}

inline juce::MemoryBlock asBlock (const std::vector<uint8_t>& bytes)
{
    return juce::MemoryBlock (bytes.data(), bytes.size());
}

// A "KAVO" root with a chain of children "n" below it, levels trees deep in all.
inline juce::ValueTree nestedTrees (int levels)
{
    juce::ValueTree root ("KAVO");
    juce::ValueTree node = root;
    for (int i = 1; i < levels; ++i)
    {
        juce::ValueTree child ("n");
        node.appendChild (child, nullptr);
        node = child;
    }
    return root;
}

} // namespace kavo::test
