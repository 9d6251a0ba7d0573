// JUCE's audio file readers, as KAVO compiles them (see app/patches): what a file
// claims about its metadata and streams costs no more than the file's own bytes.

#include "support/MallocCounter.h"
#include "support/PromptAnswer.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using kavo::test::bitEqual;
using kavo::test::handMadeFile;
using kavo::test::RawChunk;

// The stream under a reader: counts the reads asked of it and the bytes handed out.
class CountingStream final : public juce::InputStream
{
public:
    explicit CountingStream (const juce::MemoryBlock& bytes) : source (bytes, false) {}

    juce::int64 reads = 0, bytesRead = 0;

    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64 position) override { return source.setPosition (position); }

    int read (void* destination, int bytes) override
    {
        ++reads;
        const int got = source.read (destination, bytes);
        bytesRead += std::max (got, 0);
        return got;
    }

private:
    juce::MemoryInputStream source;
};

// What opening a file with a reader cost, and what the reader then gave.
struct Opened
{
    bool ok = false;
    juce::int64 reads = 0, bytesRead = 0;
    size_t largestAllocation = 0, allocated = 0;
    juce::StringPairArray metadata;
    juce::AudioBuffer<float> samples;
};

// Opens the bytes with the format's reader and reads all their samples, on a thread
// of its own; a reader that has not finished within a minute ends the test program.
Opened open (juce::AudioFormat& format, const juce::MemoryBlock& bytes)
{
    return kavo::test::answerWithinAMinute ([&] {
        Opened result;
        auto* stream = new CountingStream (bytes);
        std::unique_ptr<juce::AudioFormatReader> reader;
        {
            kavo::test::MallocCounter counter;
            reader.reset (format.createReaderFor (stream, true));
            result.largestAllocation = counter.largest();
            result.allocated = counter.total();
        }
        if (reader == nullptr)
            return result;  // the stream is gone with it
        result.ok = true;
        result.reads = stream->reads;
        result.bytesRead = stream->bytesRead;
        result.metadata = reader->metadataValues;
        result.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&result.samples, 0, result.samples.getNumSamples(), 0, true, true);
        return result;
    }, "the reader");
}

// Opening the file read each byte at most twice, took no read per byte, and neither
// one allocation nor all of them took much more than the file's size.
void expectWorkWithinTheFilesSize (const Opened& opened, size_t fileSize)
{
    const auto size = (juce::int64) fileSize;
    EXPECT_LE (opened.bytesRead, 2 * size + 64);
    EXPECT_LE (opened.reads, size + 64);
    EXPECT_LE (opened.largestAllocation, fileSize + 65536);
    EXPECT_LE (opened.allocated, 8 * fileSize + (1 << 20));
}

std::string repeated (const std::string& part, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += part;
    return s;
}

std::string littleEndian (juce::uint32 n)
{
    return { (char) (n & 0xff), (char) ((n >> 8) & 0xff), (char) ((n >> 16) & 0xff), (char) (n >> 24) };
}

// A chunk holding exactly the given bytes.
RawChunk chunkOf (const char* name, const std::string& body)
{
    return { name, (juce::uint32) body.size(), (int) body.size(), body };
}

// XML of the given depth: <BWFXML><a><a>...</a></a></BWFXML>.
std::string nestedXml (const char* root, int depth)
{
    return std::string ("<") + root + ">" + repeated ("<a>", depth) + repeated ("</a>", depth) + "</" + root + ">";
}

// A metadata chunk that lies about itself, in a file of one channel of 16 frames
// of 16 bits.
struct HostileChunks
{
    const char* label;
    std::vector<RawChunk> chunks;
};

// Each file, the plain one with the case's chunks added, opens with work within its
// size and reads the same samples as the plain one.
template <size_t count>
void expectEachOpensWithinItsBytes (juce::AudioFormat& format, const HostileChunks (&cases)[count])
{
    const bool aiff = dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr;
    const Opened plain = open (format, handMadeFile (aiff, 1, 16, 16));
    ASSERT_TRUE (plain.ok);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const juce::MemoryBlock bytes = handMadeFile (aiff, 1, 16, 16, c.chunks);
        const Opened opened = open (format, bytes);
        ASSERT_TRUE (opened.ok);
        expectWorkWithinTheFilesSize (opened, bytes.getSize());
        EXPECT_TRUE (bitEqual (opened.samples, plain.samples));
    }
}
} // namespace

// Each case once cost more than its file: the WAV reader read the rest of the file
// for each label that claimed fewer bytes than its own identifier, or more than its
// list holds (a length of 0xffffffff wrapped round to a step of 8 bytes), walked a
// list claiming more bytes than the file holds for ever, allocated what a chunk
// claimed (4 GB for a file of a hundred bytes), and XML nested 100,000 deep in an
// iXML or axml chunk overflowed the stack.
TEST (WavReader, MetadataCostsNoMoreThanItsBytes)
{
    const std::string shortLabel = std::string ("labl") + littleEndian (0);
    const std::string shortRegion = std::string ("ltxt") + littleEndian (8) + std::string (8, '\0');
    const std::string overlongLabel = std::string ("labl") + littleEndian (0xffffffffu);
    const HostileChunks cases[] = {
        { "labels claiming less than their identifier", { chunkOf ("LIST", "adtl" + repeated (shortLabel, 1000)) } },
        { "notes and regions claiming less than their fields",
          { chunkOf ("LIST", "adtl" + repeated (std::string ("note") + littleEndian (2) + "ab" + shortRegion, 500)) } },
        { "labels claiming more than their list holds", { chunkOf ("LIST", "adtl" + repeated (overlongLabel, 1000)) } },
        { "bext claiming 4 GB", { { "bext", 0xfffffff0u, 0 } } },
        { "smpl claiming 4 GB", { { "smpl", 0xfffffff0u, 0 } } },
        { "cue claiming 4 GB", { { "cue ", 0xfffffff0u, 0 } } },
        { "inst claiming 4 GB", { { "inst", 0xfffffff0u, 0 } } },
        { "iXML nested 100,000 deep", { chunkOf ("iXML", nestedXml ("BWFXML", 100000)) } },
        { "axml nested 100,000 deep", { chunkOf ("axml", nestedXml ("ebucore:ebuCoreMain", 100000)) } },
        // Last, as it kept the reader for ever.
        { "a list claiming more than the file holds", { { "LIST", 100, 4, "adtl" } } },
    };

    juce::WavAudioFormat wav;
    expectEachOpensWithinItsBytes (wav, cases);
}

// The AIFF reader read the rest of the file for each cate chunk too short for its
// leading bytes, copied the rest of a cate chunk for each tag in it, walked every
// marker and comment a chunk counted on past the chunk and the file, and allocated
// what an INST chunk claimed.
TEST (AiffReader, MetadataCostsNoMoreThanItsBytes)
{
    const std::string endlessTags = std::string (4, '\0') + repeated ("Abc", 20000);
    const HostileChunks cases[] = {
        { "cate chunks claiming less than their leading bytes", std::vector<RawChunk> (1000, { "cate", 0, 0 }) },
        { "a cate chunk of tags without ends", { chunkOf ("cate", endlessTags) } },
        { "markers counting 65535", { { "MARK", 2, 2, "\xff\xff" } } },
        { "comments counting 65535", { { "COMT", 2, 2, "\xff\xff" } } },
        { "INST claiming 4 GB", { { "INST", 0xfffffff0u, 0 } } },
    };

    juce::AiffAudioFormat aiff;
    expectEachOpensWithinItsBytes (aiff, cases);
}

namespace
{
// Metadata of every kind the WAV and AIFF writers write and their readers read back.
juce::StringPairArray honestMetadata()
{
    juce::StringPairArray m;
    // Markers and their labels, comments and regions (WAV cue and LIST adtl, AIFF MARK and COMT).
    m.set ("NumCuePoints", "2");
    m.set ("Cue0Identifier", "1");
    m.set ("Cue0Offset", "3");
    m.set ("Cue1Identifier", "2");
    m.set ("Cue1Offset", "9");
    m.set ("NumCueLabels", "2");
    m.set ("CueLabel0Identifier", "1");
    m.set ("CueLabel0Text", "intro");
    m.set ("CueLabel1Identifier", "2");
    m.set ("CueLabel1Text", "drop, with an odd length");
    m.set ("NumCueNotes", "1");
    m.set ("CueNote0Identifier", "1");
    m.set ("CueNote0Text", "a note");
    m.set ("NumCueRegions", "1");
    m.set ("CueRegion0Identifier", "2");
    m.set ("CueRegion0SampleLength", "4");
    m.set ("CueRegion0Text", "a region");
    // Sampler loops and instrument (smpl, inst; AIFF INST).
    m.set ("MidiUnityNote", "60");
    m.set ("NumSampleLoops", "1");
    m.set ("Loop0Start", "2");
    m.set ("Loop0End", "12");
    m.set ("LowNote", "10");
    m.set ("HighNote", "100");
    // Broadcast (bext), RIFF INFO, iXML (ASWG), acid and loop information.
    m.set (juce::WavAudioFormat::bwavDescription, "a description");
    m.set (juce::WavAudioFormat::bwavOriginator, "KAVO");
    m.set (juce::WavAudioFormat::bwavCodingHistory, "A=PCM,F=48000");
    m.set (juce::WavAudioFormat::riffInfoTitle, "Title");
    m.set (juce::WavAudioFormat::riffInfoArtist, "Artist");
    m.set (juce::WavAudioFormat::aswgProject, "a project");
    m.set (juce::WavAudioFormat::acidBeats, "8");
    m.set (juce::WavAudioFormat::tracktionLoopInfo, "loop info");
    return m;
}

// The bytes the format's writer makes of a ramp of 64 frames and the metadata.
juce::MemoryBlock written (juce::AudioFormat& format, const juce::StringPairArray& metadata)
{
    juce::MemoryBlock bytes;
    auto* stream = new juce::MemoryOutputStream (bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, 48000.0, 1, 16, metadata, 0));
    if (writer == nullptr)
    {
        delete stream;
        return {};
    }
    juce::AudioBuffer<float> ramp (1, 64);
    for (int i = 0; i < 64; ++i)
        ramp.setSample (0, i, (float) i / 64.0f);
    writer->writeFromAudioSampleBuffer (ramp, 0, 64);
    writer.reset();
    return bytes;
}
} // namespace

// Files the writers make, with labels, regions, markers and comments, read back with
// all their metadata.
TEST (WavAndAiffReaders, HonestMetadataReadsBackWhole)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    const juce::StringPairArray metadata = honestMetadata();
    // The AIFF writer keeps markers, comments and the instrument.
    const char* aiffKeys[] = { "NumCuePoints", "Cue0Identifier", "Cue0Offset", "Cue1Identifier", "Cue1Offset",
                               "NumCueLabels", "CueLabel0Text", "CueLabel1Text", "NumCueNotes", "CueNote0Text",
                               "MidiUnityNote", "LowNote", "HighNote" };

    for (juce::AudioFormat* format : { (juce::AudioFormat*) &wav, (juce::AudioFormat*) &aiff })
    {
        SCOPED_TRACE (format->getFormatName());
        const juce::MemoryBlock bytes = written (*format, metadata);
        ASSERT_GT (bytes.getSize(), 0u);
        const Opened opened = open (*format, bytes);
        ASSERT_TRUE (opened.ok);
        ASSERT_EQ (opened.samples.getNumSamples(), 64);
        EXPECT_EQ (opened.samples.getSample (0, 32), 0.5f);
        if (format == &wav)
        {
            for (const auto& key : metadata.getAllKeys())
                EXPECT_EQ (opened.metadata[key], metadata[key]) << key;
            EXPECT_EQ (opened.metadata["CueNote0Identifier"], "1");
            EXPECT_EQ (opened.metadata["CueRegion0SampleLength"], "4");
        }
        else
        {
            for (const char* key : aiffKeys)
                EXPECT_EQ (opened.metadata[key], metadata[key]) << key;
        }
    }
}

namespace
{
// The bytes JUCE's Ogg Vorbis writer makes of the channels at 48 kHz.
juce::MemoryBlock oggOf (const std::vector<std::vector<float>>& channels)
{
    juce::OggVorbisAudioFormat ogg;
    juce::MemoryBlock bytes;
    auto* stream = new juce::MemoryOutputStream (bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        ogg.createWriterFor (stream, 48000.0, (unsigned int) channels.size(), 16, {}, ogg.getQualityOptions().size() - 1));
    if (writer == nullptr)
    {
        delete stream;
        return {};
    }
    const int length = (int) channels[0].size();
    juce::AudioBuffer<float> buffer ((int) channels.size(), length);
    for (size_t c = 0; c < channels.size(); ++c)
        buffer.copyFrom ((int) c, 0, channels[c].data(), length);
    writer->writeFromAudioSampleBuffer (buffer, 0, length);
    writer.reset();
    return bytes;
}

std::vector<float> tone (double frequency, int length, float level)
{
    std::vector<float> v ((size_t) length);
    for (int i = 0; i < length; ++i)
        v[(size_t) i] = level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / 48000.0);
    return v;
}
} // namespace

// Two Ogg Vorbis streams one after the other (as recorders write them, and as
// `cat a.ogg b.ogg` makes them), the second of fewer channels: JUCE's reader copied
// as many channels as the first stream has and read past the decoder's channels
// (a heap overflow, then a crash). Each stream comes out as it does alone, and the
// channels a stream lacks are silent.
TEST (OggReader, ChainedStreamsOfFewerChannelsReadAsTheyDoAlone)
{
    const juce::MemoryBlock stereo = oggOf ({ tone (440.0, 20000, 0.5f), tone (660.0, 20000, 0.25f) });
    const juce::MemoryBlock mono = oggOf ({ tone (330.0, 30000, 0.5f) });
    ASSERT_GT (stereo.getSize(), 0u);
    ASSERT_GT (mono.getSize(), 0u);
    juce::MemoryBlock chained (stereo);
    chained.append (mono.getData(), mono.getSize());

    juce::OggVorbisAudioFormat ogg;
    const Opened first = open (ogg, stereo);
    const Opened second = open (ogg, mono);
    const Opened both = open (ogg, chained);
    ASSERT_TRUE (first.ok && second.ok && both.ok);
    const int firstLength = first.samples.getNumSamples();
    const int secondLength = second.samples.getNumSamples();
    ASSERT_EQ (both.samples.getNumChannels(), 2);
    ASSERT_EQ (both.samples.getNumSamples(), firstLength + secondLength);

    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (both.samples.getReadPointer (c), first.samples.getReadPointer (c),
                                sizeof (float) * (size_t) firstLength), 0) << "channel " << c;
    EXPECT_EQ (std::memcmp (both.samples.getReadPointer (0, firstLength), second.samples.getReadPointer (0),
                            sizeof (float) * (size_t) secondLength), 0);
    EXPECT_EQ (both.samples.getMagnitude (1, firstLength, secondLength), 0.0f);
}
