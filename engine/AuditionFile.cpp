#include "engine/AuditionFile.h"

#include "platform/RegularFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
// An audition file is held in memory whole. Anything longer than 30 minutes is
// refused; rates above 192 kHz count as 192 kHz, so a header claiming an absurd
// rate cannot ask for gigabytes.
constexpr double maxAuditionSeconds = 30.0 * 60.0;
constexpr double maxAuditionCountedRate = 192000.0;

// Samples read per step. JUCE's Ogg reader decodes runs of 4096 samples from the
// start of the file, so in steps of that size a decoder looks past the step being
// read only when the file ends inside it. Running dry before the last step thus
// proves the header's length false; a claim less than one step too long cannot be
// told from an honest one.
constexpr int stepLength = 4096;

// The file stream under a reader. It notes when the reader's decoder asks for
// bytes past the end of the file: a decoder does so only when it has nothing left
// to decode, so from then on the reader hands out its zero padding.
class EndWatchingStream final : public juce::InputStream
{
public:
    explicit EndWatchingStream (const juce::File& file) : stream (file) {}

    bool openedOk() const noexcept { return stream.openedOk(); }
    bool ranDry() const noexcept { return dry; }
    void forgetEnd() noexcept { dry = false; }

    juce::int64 getTotalLength() override { return stream.getTotalLength(); }
    juce::int64 getPosition() override { return stream.getPosition(); }
    bool setPosition (juce::int64 position) override { return stream.setPosition (position); }

    bool isExhausted() override
    {
        const bool atEnd = stream.isExhausted();
        dry = dry || atEnd;
        return atEnd;
    }

    int read (void* destination, int bytes) override
    {
        const int got = stream.read (destination, bytes);
        dry = dry || (bytes > 0 && got <= 0);
        return got;
    }

private:
    juce::FileInputStream stream;
    bool dry = false;
};

bool isUncompressed (const juce::AudioFormatReader& reader)
{
    return reader.getFormatName() == juce::WavAudioFormat().getFormatName()
           || reader.getFormatName() == juce::AiffAudioFormat().getFormatName();
}

// Number of samples up to and including the last one that is not zero in either
// channel.
int lengthBeforeTrailingZeros (const float* left, const float* right, int length) noexcept
{
    while (length > 0 && left[length - 1] == 0.0f && right[length - 1] == 0.0f)
        --length;
    return length;
}

bool resize (juce::HeapBlock<float>& block, int length) noexcept
{
    block.realloc ((size_t) length);  // a failed allocation leaves a null block
    return block != nullptr;
}
} // namespace

bool readAuditionFile (const juce::File& file, AuditionStorage& storage)
{
    if (! kavo::isRegularFile (file))
        return false;
    auto stream = std::make_unique<EndWatchingStream> (file);
    if (! stream->openedOk())
        return false;
    EndWatchingStream& watch = *stream;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels < 1)
        return false;

    const juce::int64 claimed = reader->lengthInSamples;
    const double fileRate = reader->sampleRate;
    const double countedRate = fileRate > 0.0 && std::isfinite (fileRate) ? std::min (fileRate, maxAuditionCountedRate)
                                                                           : 48000.0;
    if ((double) claimed > maxAuditionSeconds * countedRate || claimed > (juce::int64) std::numeric_limits<int>::max())
        return false;

    // Uncompressed samples take a known number of bytes each: a header claiming
    // more than the file holds is damaged, and the claim is not believed.
    const bool uncompressed = isUncompressed (*reader);
    if (uncompressed)
    {
        const double bytesPerSample = (double) reader->numChannels * std::ceil (reader->bitsPerSample / 8.0);
        if ((double) claimed * bytesPerSample > (double) file.getSize())
            return false;
    }

    // Compressed files grow their buffers with what they really decode.
    const bool stereo = reader->numChannels > 1;
    AuditionStorage read;
    const auto resizeChannels = [&] (int n) { return resize (read.left, n) && (! stereo || resize (read.right, n)); };
    int capacity = uncompressed ? (int) claimed : (int) std::min<juce::int64> (claimed, stepLength);
    if (! resizeChannels (capacity))
        return false;

    watch.forgetEnd();  // recognising the format may have looked at the end
    int length = 0;
    while (length < claimed)
    {
        const int step = (int) std::min<juce::int64> (stepLength, claimed - length);
        if (length + step > capacity)
        {
            capacity = (int) std::min<juce::int64> (claimed, std::max<juce::int64> ((juce::int64) capacity * 2, length + step));
            if (! resizeChannels (capacity))
                return false;
        }

        float* const channels[2] = { read.left + length, stereo ? read.right + length : nullptr };
        if (! reader->read (channels, stereo ? 2 : 1, length, step))
            return false;

        // The decoder ran out before the claimed end: the rest is padding. In the
        // last step that cannot be told apart from a decoder reading ahead.
        if (watch.ranDry() && length + step < claimed)
        {
            length += lengthBeforeTrailingZeros (channels[0], stereo ? channels[1] : channels[0], step);
            break;
        }
        length += step;
    }
    if (length <= 0)
        return false;

    if (length < capacity && ! resizeChannels (length))
        return false;
    read.length = length;
    storage = std::move (read);
    return true;
}
