#include "engine/StateStream.h"

juce::ValueTree readStateTree (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return {};
    juce::MemoryInputStream stream (data, (size_t) sizeInBytes, false);
    return juce::ValueTree::readFromStream (stream);
}
