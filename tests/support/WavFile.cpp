#include "support/WavFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kavo::test
{

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits)
{
    if (file.exists() && ! file.deleteFile())
        return false;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();  // the writer owns it now
    if (buffer.getNumSamples() == 0)
        return true;
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

} // namespace kavo::test
