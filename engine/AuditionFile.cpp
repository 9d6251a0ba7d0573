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

// No real audio file has more channels. JUCE's WAV and AIFF readers copy whole
// frames through a buffer of a few kilobytes and never end on a wider frame.
constexpr unsigned int maxAuditionChannels = 64;

// The sample sizes JUCE's WAV and AIFF readers convert; for any other they write
// nothing into the destination.
bool isReadableBitDepth (unsigned int bits) noexcept
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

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

int chunkName (const char* name) noexcept
{
    return (int) juce::ByteOrder::littleEndianInt (name);
}

// The entries of an AIFF MARK chunk (markers: id, position, a name padded to an
// even length) or COMT chunk (comments: time, marker id, a text padded to an even
// length), behind their 16-bit count.
struct AiffEntryLayout
{
    const char* chunk;
    int fixedBytes;       // bytes of an entry before its text
    int lengthOffset;     // where the text's length stands in an entry
    int lengthBytes;      // 1 (a Pascal string) or 2
    bool padWhenEven;     // a pad byte follows a text of even length, else of odd length
};

constexpr AiffEntryLayout aiffEntryLayouts[] = {
    { "MARK", 7, 6, 1, true },
    { "COMT", 8, 6, 2, false },
};

// An AIFF file whose MARK or COMT chunk counts more entries than it holds is
// damaged and refused. (JUCE's AIFF reader walked every entry counted, on past the
// chunk and the file: a chunk of two bytes counting 65,535 entries cost it most of
// a second. The reader compiled here stops at the chunk's end, see
// app/patches/juce_aiff_metadata_within_chunks.patch.) True when the count and
// every entry it counts lie within the chunk of length bytes that starts at the
// stream's position.
bool aiffEntriesFitTheChunk (juce::InputStream& source, const AiffEntryLayout& layout, juce::int64 length)
{
    // Entries are read a few bytes at a time: buffered, so an honest chunk of many
    // entries takes few reads of the file.
    juce::BufferedInputStream in (source, 4096);
    juce::int64 left = length - 2;
    if (left < 0)
        return false;
    const int count = (juce::uint16) in.readShortBigEndian();
    for (int i = 0; i < count; ++i)
    {
        if (left < layout.fixedBytes)
            return false;
        juce::uint8 entry[8] = {};
        in.read (entry, layout.fixedBytes);
        const int textBytes = layout.lengthBytes == 1 ? entry[layout.lengthOffset]
                                                      : (int) juce::ByteOrder::bigEndianShort (entry + layout.lengthOffset);
        const bool pad = ((textBytes & 1) == 0) == layout.padWhenEven;
        left -= layout.fixedBytes + textBytes + (pad ? 1 : 0);
        if (left < 0)
            return false;
        in.skipNextBytes (textBytes + (pad ? 1 : 0));
    }
    return true;
}

// Walks the chunks from the stream's position up to end as JUCE's WAV and AIFF
// readers do. False when a chunk other than the samples claims more bytes than
// the file holds behind its header (such a file is damaged; JUCE's readers once
// allocated the claimed size of some chunks before reading them), or when an AIFF
// chunk of markers or comments counts more entries than it holds. The samples chunk
// of an RF64 file takes its size from the ds64 chunk.
bool chunksFitTheFile (juce::InputStream& in, juce::int64 end, bool bigEndian, int samplesChunk,
                       juce::int64 rf64DataLength)
{
    const juce::int64 fileEnd = in.getTotalLength();
    while (in.getPosition() < end && in.getPosition() + 8 <= fileEnd)
    {
        const int type = in.readInt();
        juce::int64 length = (juce::uint32) (bigEndian ? in.readIntBigEndian() : in.readInt());
        const juce::int64 body = in.getPosition();
        if (type == samplesChunk && rf64DataLength > 0)
            length = rf64DataLength;
        if (length > fileEnd - body)
            return type == samplesChunk;  // too short samples are judged by their count
        if (bigEndian)
            for (const auto& layout : aiffEntryLayouts)
                if (type == chunkName (layout.chunk) && ! aiffEntriesFitTheChunk (in, layout, length))
                    return false;
        in.setPosition (body + length + (length & 1));
    }
    return true;
}

// True unless the stream is a WAV or AIFF file with a chunk claiming more bytes
// than the file holds (see chunksFitTheFile). Leaves the stream at its start.
bool chunkSizesAreBelievable (juce::InputStream& in)
{
    juce::uint8 header[12] = {};  // a shorter file leaves zeros, which name no format
    in.read (header, (int) sizeof (header));
    const int form = (int) juce::ByteOrder::littleEndianInt (header);
    const int type = (int) juce::ByteOrder::littleEndianInt (header + 8);

    bool fits = true;
    if ((form == chunkName ("RIFF") || form == chunkName ("RF64")) && type == chunkName ("WAVE"))
    {
        juce::int64 end = 8 + (juce::int64) juce::ByteOrder::littleEndianInt (header + 4);
        juce::int64 dataLength = 0;
        if (form == chunkName ("RF64"))
        {
            // The sizes stand in a ds64 chunk, which must come first; the reader
            // walks nothing without one.
            end = 0;
            if (in.readInt() == chunkName ("ds64"))
            {
                const juce::int64 length = (juce::uint32) in.readInt();
                const juce::int64 chunkEnd = in.getPosition() + length + (length & 1);
                const auto riffLength = (juce::uint64) in.readInt64();
                dataLength = in.readInt64();
                if (length >= 28)
                    end = (juce::int64) std::min (riffLength, (juce::uint64) in.getTotalLength()) + 8;
                in.setPosition (chunkEnd);
            }
        }
        fits = chunksFitTheFile (in, end, false, chunkName ("data"), dataLength);
    }
    else if (form == chunkName ("FORM") && (type == chunkName ("AIFF") || type == chunkName ("AIFC")))
    {
        // The AIFF reader takes the FORM length as signed.
        const juce::int64 end = 8 + (juce::int64) (int) juce::ByteOrder::bigEndianInt (header + 4);
        fits = chunksFitTheFile (in, end, true, chunkName ("SSND"), 0);
    }
    in.setPosition (0);
    return fits;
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
    if (! chunkSizesAreBelievable (watch))
        return false;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels < 1
        || reader->numChannels > maxAuditionChannels)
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
        if (! isReadableBitDepth (reader->bitsPerSample))
            return false;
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
        // Whatever a reader leaves unwritten reads as silence, not as old heap contents.
        for (float* channel : channels)
            if (channel != nullptr)
                std::fill_n (channel, step, 0.0f);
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
