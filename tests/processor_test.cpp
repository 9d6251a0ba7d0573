/*
 * Exercises KavoProcessor as a host would: preparing it, passing blocks through processBlock,
 * feeding it a play head, and saving and restoring its state. Audio must leave exactly as it came
 * in, while the analyser's rings, the film FIFO and the transport fields record what was seen.
 * AllocationCounter checks that processBlock does not allocate. Much of the file covers audition
 * files: helpers write or hand-build a file, point KAVO_AUDITION at it and construct a new
 * processor, and each case checks auditionActive and auditionBuffer right after construction. A
 * refused file must leave an empty buffer.
 */
#include "engine/KavoProcessor.h"

#include "support/AllocationCounter.h"
#include "support/IllFormedUtf8.h"
#include "support/ScopedEnvironment.h"
#include "support/Signals.h"
#include "support/StateBytes.h"
#include "support/TempFolder.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using kavo::test::AllocationCounter;
using kavo::test::bitEqual;
using kavo::test::bytesOf;
using kavo::test::handMadeFile;
using kavo::test::RawChunk;

// Fills every channel with distinct values, including a denormal and a negative zero.
juce::AudioBuffer<float> testSignal (int channels, int samples)
{
    // A seed per channel (17, 18, ...) keeps the channels different, so a swapped or duplicated
    // channel shows up in bitEqual. Blocks of two samples or fewer stay plain noise.
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
    {
        const auto noise = signals::noise (samples, 1.5, 17u + (uint32_t) c);
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, noise[(size_t) i]);
        if (samples > 2)
        {
            buffer.setSample (c, 0, std::numeric_limits<float>::denorm_min());
            buffer.setSample (c, 1, -0.0f);
        }
    }
    return buffer;
}

void process (KavoProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    // A fresh, empty MidiBuffer is passed on each call, since the processor neither takes nor
    // makes MIDI.
    processor.processBlock (buffer, midi);
}

std::vector<uint8_t> stateBytes (KavoProcessor& processor)
{
    // getStateInformation fills a MemoryBlock; copying it into a vector lets tests compare whole
    // states with EXPECT_EQ.
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto* data = static_cast<const uint8_t*> (block.getData());
    return std::vector<uint8_t> (data, data + block.getSize());
}

struct ChangeCounter : juce::ChangeListener
{
    int changes = 0;
    // Change messages arrive through the message loop, so tests call dispatchPendingMessages
    // before reading changes.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
};

struct FakePlayHead : juce::AudioPlayHead
{
    // An empty Optional, the default, models a host that reports no position at all.
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

// A temporary folder for audition files, and KAVO_AUDITION set while a test runs.
class AuditionFiles
{
public:
    // Members are destroyed in reverse order, so with temp declared before environment, the
    // environment variable is restored before TempFolder removes the folder.
    juce::File file (const char* name) const { return temp.folder.getChildFile (name); }

    // 32-bit float WAV by default, so the samples read back exactly.
    juce::File writeWav (const char* name, const std::vector<std::vector<float>>& channels,
                         double sampleRate = 48000.0, int bits = 32) const
    {
        // The length comes from the first channel, so every channel must be as long; a list
        // holding one empty channel writes a one-channel file with no samples, as silent.wav
        // needs.
        const int length = channels.empty() ? 0 : (int) channels[0].size();
        juce::AudioBuffer<float> buffer ((int) channels.size(), length);
        for (size_t c = 0; c < channels.size(); ++c)
            buffer.copyFrom ((int) c, 0, channels[c].data(), length);
        const juce::File target = file (name);
        EXPECT_TRUE (kavo::test::writeWav (target, buffer, sampleRate, bits)) << name;
        return target;
    }

    // Tests read auditionActive straight after construction, so select has to come before the
    // KavoProcessor is made.
    void select (const juce::File& f) { environment.set ("KAVO_AUDITION", f.getFullPathName().toRawUTF8()); }

private:
    kavo::test::TempFolder temp { "kavo_processor_test" };
    kavo::test::ScopedEnvironment environment;
};

// Writes the channels with a JUCE encoder (FLAC at 16 bits, Ogg Vorbis at its
// highest quality); false when that failed.
bool writeCompressed (juce::AudioFormat& format, const juce::File& target, const std::vector<std::vector<float>>& channels)
{
    const int length = (int) channels[0].size();
    juce::AudioBuffer<float> buffer ((int) channels.size(), length);
    for (size_t c = 0; c < channels.size(); ++c)
        buffer.copyFrom ((int) c, 0, channels[c].data(), length);
    // JUCE's file output stream writes from the end of an existing file, so the old file is
    // removed first to start from nothing.
    target.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (target.createOutputStream());
    if (stream == nullptr)
        return false;
    // The last quality option is the highest; a format with none gives -1, which the max below
    // raises to 0.
    const int quality = format.getQualityOptions().size() - 1;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), 48000.0, (unsigned int) channels.size(), 16, {}, std::max (quality, 0)));
    if (writer == nullptr)
        return false;
    // Once a writer exists it owns the stream, so the unique_ptr lets go of it; if creation
    // failed, the unique_ptr still deletes the stream. The file is complete when the writer is
    // destroyed on return.
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, length);
}

// What JUCE's own reader of the file gives for its whole claimed length.
juce::AudioBuffer<float> decodedByJuce (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    juce::AudioBuffer<float> buffer;
    if (reader != nullptr)
    {
        // Sized to lengthInSamples as the header claims, so this is the reader's output for the
        // full claimed length; a file no reader opens gives an empty buffer.
        buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    }
    return buffer;
}

// A FLAC file's STREAMINFO block with its 36-bit total sample count replaced.
void claimFlacLength (juce::MemoryBlock& flac, juce::int64 samples)
{
    auto* bytes = static_cast<uint8_t*> (flac.getData());
    // Keeps the high four bits of byte 21 and puts bits 32 to 35 of the count into its low four
    // bits; the next four bytes take the low 32 bits, most significant first. For 30 * 60 * 48000
    // = 86,400,000, which is below 2^32, the low four bits of byte 21 become 0.
    bytes[21] = (uint8_t) ((bytes[21] & 0xf0) | ((samples >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        bytes[22 + i] = (uint8_t) (samples >> (24 - 8 * i));
}

// A hand-made file selected as the audition file, and read by a new processor.
struct HandMadeAudition
{
    // The label doubles as the file's name in the temporary folder.
    const char* label;
    juce::MemoryBlock bytes;
    // Whether the processor must take the file; a refused file must leave an empty buffer.
    bool loads;
};

void expectAuditionOutcomes (const std::vector<HandMadeAudition>& cases)
{
    AuditionFiles files;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const juce::File file = files.file (c.label);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        files.select (file);
        // A new processor is built for each case, after select, so that each one reads its own
        // file.
        KavoProcessor processor;
        EXPECT_EQ (processor.auditionActive.load(), c.loads);
        if (! c.loads)
        {
            EXPECT_EQ (processor.auditionBuffer.getNumSamples(), 0);
            continue;
        }
        // What loads is what JUCE's reader makes of the file.
        const juce::AudioBuffer<float> expected = decodedByJuce (file);
        ASSERT_EQ (processor.auditionBuffer.getNumSamples(), expected.getNumSamples());
        // Both output channels are compared: a mono file is compared against its only channel
        // twice, and a wider file only in its first two channels.
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (std::memcmp (processor.auditionBuffer.getReadPointer (channel),
                                    expected.getReadPointer (std::min (channel, expected.getNumChannels() - 1)),
                                    sizeof (float) * (size_t) expected.getNumSamples()), 0) << "channel " << channel;
    }
}

std::vector<float> ramp (int length, float scale)
{
    std::vector<float> v ((size_t) length);
    for (int i = 0; i < length; ++i)
        v[(size_t) i] = scale * (float) (i + 1) / (float) length;
    return v;
}
} // namespace

// Fixed properties: one stereo bus each way, no MIDI, no tail, a single program and no automatable
// parameters.
TEST (Processor, IdentityAndBuses)
{
    KavoProcessor processor;
    EXPECT_EQ (processor.getName(), "KAVO");
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getParameters().isEmpty());
    EXPECT_TRUE (processor.hasEditor());
}

TEST (Processor, PassesAudioThroughBitExact)
{
    struct Case
    {
        int channels, samples;
    };
    // Blocks both shorter and much longer than the 512 announced in prepareToPlay, in mono and in
    // stereo.
    const Case cases[] = { { 1, 1 }, { 1, 64 }, { 1, 4800 }, { 2, 1 }, { 2, 32 }, { 2, 480 }, { 2, 4096 }, { 2, 10000 } };

    for (const auto& c : cases)
    {
        KavoProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer = testSignal (c.channels, c.samples);
        const juce::AudioBuffer<float> original (buffer);
        {
            // The counter is scoped to process alone, so allocations made while building the
            // buffers are not counted.
            AllocationCounter counter;
            process (processor, buffer);
            EXPECT_EQ (counter.count(), 0) << c.channels << " x " << c.samples;
        }
        EXPECT_TRUE (bitEqual (buffer, original)) << c.channels << " x " << c.samples;

        // Measured: the rings hold the block; a mono block feeds both rings.
        EXPECT_EQ (processor.analyser.ringWritePos.load(), (uint64_t) c.samples);
        EXPECT_EQ (processor.analyser.numChannels.load(), c.channels);
        const int last = c.samples - 1;
        EXPECT_EQ (processor.analyser.ringL[(size_t) last], original.getSample (0, last));
        // For a mono block c.channels - 1 is 0, so the right ring must hold channel 0.
        EXPECT_EQ (processor.analyser.ringR[(size_t) last], original.getSample (c.channels - 1, last));
    }
}

TEST (Processor, EmptyBlocksPassUntouchedAndUnmeasured)
{
    KavoProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    // One 100-sample stereo block goes first, so the checks below can see that empty blocks leave
    // the position at 100 and the channel count at 2.
    juce::AudioBuffer<float> first = testSignal (2, 100);
    process (processor, first);

    // Blocks with no samples, with no channels, or with neither; even the one-channel shape must
    // not change numChannels.
    const std::pair<int, int> shapes[] = { { 2, 0 }, { 1, 0 }, { 0, 256 }, { 0, 0 } };
    for (const auto& [channels, samples] : shapes)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        process (processor, buffer);
        EXPECT_EQ (buffer.getNumChannels(), channels);
        EXPECT_EQ (buffer.getNumSamples(), samples);
        EXPECT_EQ (processor.analyser.ringWritePos.load(), 100u);
        EXPECT_EQ (processor.analyser.numChannels.load(), 2);
    }
}

TEST (Processor, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool supported;
    };
    // Only matching mono or stereo pairs are taken; mixed, surround, disabled and missing buses
    // are refused.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
    };
    KavoProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    juce::AudioProcessor::BusesLayout noBuses;
    EXPECT_FALSE (processor.isBusesLayoutSupported (noBuses));
}

TEST (Processor, PrepareSetsRateAndBlockLength)
{
    struct Case
    {
        double rate;
        int blockLength;
    };
    // A tenth of a second, rounded half away from zero; 8 kHz is the lowest rate taken.
    const Case cases[] = { { 44100.0, 4410 }, { 48000.0, 4800 }, { 96000.0, 9600 }, { 22050.0, 2205 },
                           { 8000.0, 800 }, { 11025.0, 1103 } };
    for (const auto& c : cases)
    {
        KavoProcessor processor;
        processor.prepareToPlay (c.rate, 333);
        // 11025 Hz gives 1102.5, rounded up to 1103. The prepared block size, here 333, is kept as
        // given and has no bearing on blockLength.
        EXPECT_EQ (processor.analyser.blockLength, c.blockLength) << c.rate;
        EXPECT_EQ (processor.analyser.sampleRate.load(), c.rate);
        EXPECT_EQ (processor.preparedBlockSize.load(), 333);
    }
}

TEST (Processor, PrepareResetsMeasurementsButKeepsRings)
{
    KavoProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> loud (2, 512);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (loud.getWritePointer (c), 1.0f, 512);
    for (int i = 0; i < 10; ++i)  // 5120 samples close one 4800-sample block
        process (processor, loud);
    // Full-scale 1.0 samples count as overs in the block that closed.
    ASSERT_GT (processor.analyser.oversL.load(), 0u);

    processor.prepareToPlay (44100.0, 256);
    // Preparing again clears the measurement counts but not the rings: the position stays at 5120
    // and ringL still holds the 1.0 samples.
    EXPECT_EQ (processor.analyser.oversL.load(), 0u);
    EXPECT_EQ (processor.analyser.ringWritePos.load(), 5120u);
    EXPECT_EQ (processor.analyser.ringL[100], 1.0f);
}

TEST (Processor, PrepareIgnoresInvalidArguments)
{
    struct Case
    {
        double rate;
        int block;
    };
    const Case cases[] = { { 0.0, 512 }, { -48000.0, 512 }, { std::nan (""), 512 },
                           { std::numeric_limits<double>::infinity(), 512 },
                           { -std::numeric_limits<double>::infinity(), 0 }, { 0.05, 512 }, { 1.0, 512 },
                           { 7999.0, 512 } };
    for (const auto& c : cases)
    {
        KavoProcessor processor;
        processor.prepareToPlay (96000.0, 256);
        juce::AudioBuffer<float> loud (2, 9600);  // one 100 ms block at 96 kHz
        loud.clear();
        // Only the first 64 left samples are 1.5, enough to register overs once the 9600-sample
        // block closes.
        juce::FloatVectorOperations::fill (loud.getWritePointer (0), 1.5f, 64);
        process (processor, loud);
        const uint64_t overs = processor.analyser.oversL.load();
        ASSERT_GT (overs, 0u);
        const int capacity = processor.filmAudio.capacityFrames();

        // A refused rate discards the whole call, block size included: even the valid 512 leaves
        // preparedBlockSize at 256, and the counts and the FIFO capacity stay as they were.
        processor.prepareToPlay (c.rate, c.block);
        EXPECT_EQ (processor.analyser.sampleRate.load(), 96000.0) << c.rate << ", " << c.block;
        EXPECT_EQ (processor.analyser.blockLength, 9600);
        EXPECT_EQ (processor.preparedBlockSize.load(), 256);
        EXPECT_EQ (processor.analyser.oversL.load(), overs);
        EXPECT_EQ (processor.filmAudio.capacityFrames(), capacity);

        // And the processor still works.
        juce::AudioBuffer<float> buffer = testSignal (2, 256);
        const juce::AudioBuffer<float> original (buffer);
        process (processor, buffer);
        EXPECT_TRUE (bitEqual (buffer, original));
    }
}

TEST (Processor, PrepareWithoutABlockSizeTakesTheRate)
{
    // Non-positive block sizes, down to INT_MIN; the rate is still taken.
    for (int block : { 0, -1, std::numeric_limits<int>::min() })
    {
        KavoProcessor processor;
        processor.prepareToPlay (8000.0, 256);
        juce::AudioBuffer<float> loud (2, 800);  // one 100 ms block at 8 kHz
        juce::FloatVectorOperations::fill (loud.getWritePointer (0), 1.5f, 800);
        juce::FloatVectorOperations::fill (loud.getWritePointer (1), 1.5f, 800);
        process (processor, loud);
        ASSERT_GT (processor.analyser.oversL.load(), 0u);
        // The FIFO prepared at 8 kHz holds fewer than 88200 frames, which is two seconds at 44.1
        // kHz, so the check below shows that it grows with the new rate.
        ASSERT_LT (processor.filmAudio.capacityFrames(), 88200);

        processor.prepareToPlay (44100.0, block);
        EXPECT_EQ (processor.analyser.sampleRate.load(), 44100.0) << block;
        EXPECT_EQ (processor.analyser.blockLength, 4410) << block;
        EXPECT_EQ (processor.analyser.oversL.load(), 0u) << block;
        // A block size that is not positive is recorded as 0 rather than kept from the earlier
        // call.
        EXPECT_EQ (processor.preparedBlockSize.load(), 0) << block;  // unknown
        // The film FIFO still holds two seconds at the new rate.
        EXPECT_GE (processor.filmAudio.capacityFrames(), 88200) << block;
    }
}

TEST (Processor, PrepareWithHugeArgumentsStaysBounded)
{
    KavoProcessor processor;
    // At 1e12 Hz a tenth of a second would be 1e11 samples, so blockLength stops at INT_MAX, and
    // the film FIFO stays within 2^22 = 4,194,304 frames.
    processor.prepareToPlay (1.0e12, std::numeric_limits<int>::max());
    EXPECT_EQ (processor.analyser.blockLength, std::numeric_limits<int>::max());
    EXPECT_GT (processor.filmAudio.capacityFrames(), 0);
    EXPECT_LE (processor.filmAudio.capacityFrames(), 1 << 22);
}

TEST (Processor, FilmAudioIsQueuedWithoutAllocating)
{
    KavoProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    const int capacity = processor.filmAudio.capacityFrames();
    // Room for at least two blocks of the announced 256 frames.
    ASSERT_GE (capacity, 2 * 256);

    // Nothing is queued while no film runs.
    juce::AudioBuffer<float> block = testSignal (2, 256);
    process (processor, block);
    // filming starts false, so processBlock queues nothing.
    EXPECT_EQ (processor.filmAudio.framesReady(), 0);

    // A block far longer than announced: queued as far as it fits, no allocation.
    processor.filming = true;
    // capacity + 5000 frames cannot fit: the FIFO takes the first capacity frames and drops the
    // rest, without growing or allocating.
    juce::AudioBuffer<float> longBlock = testSignal (2, capacity + 5000);
    {
        AllocationCounter counter;
        process (processor, longBlock);
        EXPECT_EQ (counter.count(), 0);
    }
    EXPECT_EQ (processor.filmAudio.capacityFrames(), capacity);
    ASSERT_EQ (processor.filmAudio.framesReady(), capacity);

    std::vector<float> interleaved ((size_t) capacity * 2);
    ASSERT_EQ (processor.filmAudio.pop (interleaved.data(), capacity), capacity);
    // Every 997th frame is compared, with left taken from even interleaved slots and right from
    // odd ones.
    for (int i = 0; i < capacity; i += 997)
    {
        EXPECT_EQ (interleaved[(size_t) i * 2], longBlock.getSample (0, i));
        EXPECT_EQ (interleaved[(size_t) i * 2 + 1], longBlock.getSample (1, i));
    }

    // A mono block is queued as left = right.
    juce::AudioBuffer<float> mono = testSignal (1, 100);
    process (processor, mono);
    ASSERT_EQ (processor.filmAudio.pop (interleaved.data(), 100), 100);
    // Frame 99 sits at interleaved slots 198 and 199, both filled from the single channel.
    EXPECT_EQ (interleaved[198], mono.getSample (0, 99));
    EXPECT_EQ (interleaved[199], mono.getSample (0, 99));
}

TEST (Processor, PreparingAgainKeepsQueuedFilmAudio)
{
    KavoProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    processor.filming = true;
    juce::AudioBuffer<float> block = testSignal (2, 256);
    process (processor, block);
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor.filmAudio.framesReady(), 256);
}

TEST (Processor, TransportFromThePlayHead)
{
    KavoProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();

    // No play head.
    process (processor, block);
    // Defaults before any host data: 120 bpm marked not valid, stopped, at position 0.
    EXPECT_EQ (processor.hostBpm.load(), 120.0);
    EXPECT_FALSE (processor.hostBpmValid.load());
    EXPECT_FALSE (processor.hostPlaying.load());
    EXPECT_EQ (processor.hostPpq.load(), 0.0);

    // A play head without a position changes nothing.
    FakePlayHead host;
    processor.setPlayHead (&host);
    process (processor, block);
    EXPECT_EQ (processor.hostBpm.load(), 120.0);
    EXPECT_FALSE (processor.hostBpmValid.load());

    // Position without tempo: playing and quarter notes, the tempo stays.
    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying (true);
    info.setPpqPosition (4.5);
    host.position = info;
    process (processor, block);
    EXPECT_TRUE (processor.hostPlaying.load());
    EXPECT_EQ (processor.hostPpq.load(), 4.5);
    EXPECT_EQ (processor.hostBpm.load(), 120.0);
    EXPECT_FALSE (processor.hostBpmValid.load());

    // A tempo once, then none: the last tempo and its validity stay.
    info.setBpm (93.5);
    host.position = info;
    process (processor, block);
    EXPECT_EQ (processor.hostBpm.load(), 93.5);
    EXPECT_TRUE (processor.hostBpmValid.load());

    juce::AudioPlayHead::PositionInfo stopped;
    stopped.setIsPlaying (false);
    host.position = stopped;
    {
        // Reading a position must not allocate during processBlock; the stopped position carries
        // no ppq, so 4.5 stays.
        AllocationCounter counter;
        process (processor, block);
        EXPECT_EQ (counter.count(), 0);
    }
    EXPECT_EQ (processor.hostBpm.load(), 93.5);
    EXPECT_TRUE (processor.hostBpmValid.load());
    EXPECT_FALSE (processor.hostPlaying.load());
    EXPECT_EQ (processor.hostPpq.load(), 4.5);

    host.position = {};
    process (processor, block);
    EXPECT_EQ (processor.hostBpm.load(), 93.5);
    EXPECT_TRUE (processor.hostBpmValid.load());
    // host is declared after processor and so is destroyed first; the processor is detached from
    // it before that happens.
    processor.setPlayHead (nullptr);
}

TEST (Processor, ImplausibleTransportValuesCountAsNotReported)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case { double bpm, ppq; bool bpmTaken, ppqTaken; };
    // Tempos from 1 to 1000 bpm and positions within ±1e6 quarter notes are taken, ends included;
    // 0.99 and 1e4 bpm, 1.1e6 and ±1e300 quarter notes, infinity and NaN are all ignored.
    const Case cases[] = {
        { 1e308, 1e300, false, false }, { 0.0, -1e300, false, false },  { -90.0, inf, false, false },
        { 1e4, std::nan (""), false, false }, { 1.0, -1e6, true, true }, { 1000.0, 1e6, true, true },
        { 0.99, 1.1e6, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " bpm at " << c.ppq);
        KavoProcessor processor;
        processor.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> block (2, 64);
        block.clear();
        FakePlayHead host;
        processor.setPlayHead (&host);

        juce::AudioPlayHead::PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (93.5);
        info.setPpqPosition (4.5);
        host.position = info;
        // A first, plausible block sets 93.5 bpm at 4.5, the values that must survive a refused
        // report.
        process (processor, block);

        info.setBpm (c.bpm);
        info.setPpqPosition (c.ppq);
        info.setIsPlaying (false);
        host.position = info;
        process (processor, block);
        EXPECT_EQ (processor.hostBpm.load(), c.bpmTaken ? c.bpm : 93.5);
        EXPECT_EQ (processor.hostPpq.load(), c.ppqTaken ? c.ppq : 4.5);
        // hostBpmValid stays true from the first block even when the new tempo is refused.
        EXPECT_TRUE (processor.hostBpmValid.load());
        EXPECT_FALSE (processor.hostPlaying.load());  // the playing flag is still taken
        processor.setPlayHead (nullptr);
    }
}

TEST (Processor, AuditionLoopsTheFile)
{
    AuditionFiles files;
    const auto left = ramp (1000, 0.5f);
    const auto right = ramp (1000, -0.25f);
    files.select (files.writeWav ("stereo.wav", { left, right }));
    KavoProcessor processor;
    ASSERT_TRUE (processor.auditionActive.load());
    // Prepared at 44.1 kHz for a 48 kHz file: the exact comparisons below show that the samples
    // play as stored, with no rate conversion.
    processor.prepareToPlay (44100.0, 512);

    // Block 1 plays 0..511, block 2 plays 512..999 and then 0..23, in place of the input.
    for (int block = 0; block < 2; ++block)
    {
        juce::AudioBuffer<float> buffer = testSignal (2, 512);
        {
            AllocationCounter counter;
            process (processor, buffer);
            EXPECT_EQ (counter.count(), 0);
        }
        for (int i = 0; i < 512; ++i)
        {
            // The file index is the count of samples played so far, modulo the file's 1000 frames.
            const size_t source = (size_t) ((block * 512 + i) % 1000);
            ASSERT_EQ (buffer.getSample (0, i), left[source]) << "block " << block << " sample " << i;
            ASSERT_EQ (buffer.getSample (1, i), right[source]) << "block " << block << " sample " << i;
        }
    }
    // auditionPos counts samples played without wrapping, reaching 1024 after two blocks; the mono
    // block below starting at left[24] shows the file is read at 1024 mod 1000.
    EXPECT_EQ (processor.auditionPos, 1024);
    // The analysis sees the audition, not the input.
    EXPECT_EQ (processor.analyser.ringL[1023], left[23]);
    EXPECT_EQ (processor.analyser.ringR[600], right[600]);

    // A mono bus takes the file's first channel.
    juce::AudioBuffer<float> mono = testSignal (1, 10);
    process (processor, mono);
    EXPECT_EQ (mono.getSample (0, 0), left[24]);
}

TEST (Processor, MonoAuditionFillsBothChannels)
{
    AuditionFiles files;
    const auto samples = ramp (300, 0.8f);
    files.select (files.writeWav ("mono.wav", { samples }));
    KavoProcessor processor;
    ASSERT_TRUE (processor.auditionActive.load());
    // A mono file is held as two channels, each a copy of the file's only channel.
    ASSERT_EQ (processor.auditionBuffer.getNumChannels(), 2);
    ASSERT_EQ (processor.auditionBuffer.getNumSamples(), 300);

    juce::AudioBuffer<float> buffer = testSignal (2, 300);
    process (processor, buffer);
    for (int i = 0; i < 300; ++i)
    {
        ASSERT_EQ (buffer.getSample (0, i), samples[(size_t) i]);
        ASSERT_EQ (buffer.getSample (1, i), samples[(size_t) i]);
    }
}

TEST (Processor, UnusableAuditionFilesLeaveTheInput)
{
    AuditionFiles files;
    files.file ("empty.wav").create();
    files.file ("garbage.wav").replaceWithText ("RIFF\x10\x00\x00\x00WAVEnot really a wave file at all");
    juce::MemoryBlock noise (4096);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) (i * 7919u >> 3);
    files.file ("noise.flac").replaceWithData (noise.getData(), noise.getSize());
    // One channel of zero length: a WAV file with no audio in it.
    files.writeWav ("silent.wav", { std::vector<float>() });
    // Longer than 30 minutes at the file's rate (1000 Hz, 16-bit, so the file stays small).
    files.writeWav ("long.wav", { std::vector<float> (30 * 60 * 1000 + 1) }, 1000.0, 16);

    // Every name here is refused (missing.wav because it was never written), and each must still
    // pass the input through bit for bit.
    const char* names[] = { "missing.wav", "empty.wav", "garbage.wav", "noise.flac", "silent.wav", "long.wav" };
    for (const char* name : names)
    {
        files.select (files.file (name));
        KavoProcessor processor;
        EXPECT_FALSE (processor.auditionActive.load()) << name;
        EXPECT_EQ (processor.auditionBuffer.getNumSamples(), 0) << name;

        processor.prepareToPlay (48000.0, 128);
        juce::AudioBuffer<float> buffer = testSignal (2, 128);
        const juce::AudioBuffer<float> original (buffer);
        process (processor, buffer);
        EXPECT_TRUE (bitEqual (buffer, original)) << name;
    }

    // Thirty minutes exactly is still taken.
    files.select (files.writeWav ("limit.wav", { std::vector<float> (30 * 60 * 1000) }, 1000.0, 16));
    // limit.wav holds 1,800,000 samples, exactly thirty minutes at 1000 Hz and one fewer than
    // long.wav.
    KavoProcessor processor;
    EXPECT_TRUE (processor.auditionActive.load());
}

TEST (Processor, AuditionPathThatIsNotValidUtf8CountsAsUnset)
{
    // A good file under a name that is not UTF-8.
    AuditionFiles files;
    const juce::File good = files.writeWav ("good.wav", { ramp (100, 0.5f) });
    // The path stays a std::string of raw bytes throughout; the rename and the environment
    // variable both take those bytes as given.
    const std::string name = files.file ("").getFullPathName().toStdString() + "/" + kavo::test::overlongPairs + ".wav";
    ASSERT_EQ (std::rename (good.getFullPathName().toRawUTF8(), name.c_str()), 0);
    // Removed by its bytes before the folder is: no String names it.
    struct RemovedAtTheEnd
    {
        ~RemovedAtTheEnd() { std::remove (path.c_str()); }
        std::string path;
    } removal { name };

    kavo::test::ScopedEnvironment environment;
    environment.set ("KAVO_AUDITION", name.c_str());
    KavoProcessor processor;
    EXPECT_FALSE (processor.auditionActive.load());
    EXPECT_EQ (processor.auditionBuffer.getNumSamples(), 0);
}

TEST (Processor, HonestCompressedAuditionFilesLoadWhole)
{
    // Lengths past one read step, so the end lies in a later step.
    AuditionFiles files;
    // Two tones of different pitch and level, so swapped channels would not compare equal.
    const std::vector<float> left = signals::sine (440.0, 48000.0, 70001, 0.5);
    const std::vector<float> right = signals::sine (660.0, 48000.0, 70001, 0.25);
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const std::pair<juce::AudioFormat*, const char*> formats[] = { { &flac, "honest.flac" }, { &ogg, "honest.ogg" } };
    for (const auto& [format, name] : formats)
    {
        const juce::File file = files.file (name);
        ASSERT_TRUE (writeCompressed (*format, file, { left, right })) << name;
        // The lossy Ogg output is compared with JUCE's own decode of the same file, not with the
        // sines that went in.
        const juce::AudioBuffer<float> expected = decodedByJuce (file);
        ASSERT_GT (expected.getNumSamples(), 0) << name;

        files.select (file);
        KavoProcessor processor;
        ASSERT_TRUE (processor.auditionActive.load()) << name;
        ASSERT_EQ (processor.auditionBuffer.getNumSamples(), expected.getNumSamples()) << name;
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (processor.auditionBuffer.getReadPointer (c), expected.getReadPointer (c),
                                    sizeof (float) * (size_t) expected.getNumSamples()), 0) << name << " channel " << c;
    }
}

TEST (Processor, AuditionHeadersClaimingMoreThanTheFileHoldsAreNotBelieved)
{
    AuditionFiles files;

    // Uncompressed: a 44-byte 8-bit WAV at 192 kHz claiming thirty minutes (read
    // whole, it was 2.7 GB of zeros, full-scale DC in 8 bits), and a 16-bit WAV
    // claiming twice its data.
    const uint8_t header[44] = { 'R', 'I', 'F', 'F', 0x24, 0xd0, 0x99, 0x14, 'W', 'A', 'V', 'E',
                                 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x00, 0xee, 0x02, 0x00,
                                 0x00, 0xee, 0x02, 0x00, 1, 0, 8, 0, 'd', 'a', 't', 'a', 0x00, 0xd0, 0x99, 0x14 };
    // Only the header is written; the data it claims is absent.
    files.file ("claims.wav").replaceWithData (header, sizeof (header));
    files.writeWav ("short.wav", { ramp (1000, 0.5f) }, 48000.0, 16);
    juce::MemoryBlock shortWav;
    ASSERT_TRUE (files.file ("short.wav").loadFileAsData (shortWav));
    // The file JUCE wrote ends in 2000 data bytes (1000 16-bit samples), and the four bytes before
    // them are treated as the data size; writing 4000 there claims twice the data.
    auto* dataSize = static_cast<uint8_t*> (shortWav.getData()) + shortWav.getSize() - 2000 - 4;
    const uint32_t doubled = 4000;
    std::memcpy (dataSize, &doubled, 4);
    files.file ("doubled.wav").replaceWithData (shortWav.getData(), shortWav.getSize());

    // Not a file that can be read to an end: a named pipe (opening one blocks until
    // something writes into it) and a folder.
   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    ASSERT_EQ (mkfifo (files.file ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
   #endif
    files.file ("folder.wav").createDirectory();

    // Where mkfifo is not compiled in, pipe.wav is never made and is refused as a missing file.
    for (const char* name : { "claims.wav", "doubled.wav", "pipe.wav", "folder.wav" })
    {
        files.select (files.file (name));
        KavoProcessor processor;
        EXPECT_FALSE (processor.auditionActive.load()) << name;
        EXPECT_EQ (processor.auditionBuffer.getNumSamples(), 0) << name;
    }

    // Compressed: a second of FLAC whose header claims thirty minutes, and the same
    // file cut to 8 KB. The samples up to the real end play, with no padding.
    const std::vector<float> tone = signals::sine (441.0, 48000.0, 48000, 0.5);
    juce::FlacAudioFormat flac;
    ASSERT_TRUE (writeCompressed (flac, files.file ("tone.flac"), { tone, tone }));
    const juce::AudioBuffer<float> real = decodedByJuce (files.file ("tone.flac"));
    // One second of 48 kHz tone, 48000 samples, is the real length the processor may not exceed.
    ASSERT_EQ (real.getNumSamples(), 48000);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (files.file ("tone.flac").loadFileAsData (bytes));
    ASSERT_GT (bytes.getSize(), 8192u);
    juce::MemoryBlock claiming (bytes);
    // 30 * 60 * 48000 = 86,400,000 samples are claimed against the 48,000 present.
    claimFlacLength (claiming, 30 * 60 * 48000);
    files.file ("claims.flac").replaceWithData (claiming.getData(), claiming.getSize());
    // Only the first 8192 bytes are kept, fewer than the whole file holds.
    files.file ("cut.flac").replaceWithData (bytes.getData(), 8192);

    for (const char* name : { "claims.flac", "cut.flac" })
    {
        files.select (files.file (name));
        KavoProcessor processor;
        ASSERT_TRUE (processor.auditionActive.load()) << name;
        const int length = processor.auditionBuffer.getNumSamples();
        EXPECT_GT (length, 0) << name;
        EXPECT_LE (length, 48000) << name;
        // A nonzero last sample shows the length ends at real audio rather than at zeros padded
        // out to a claimed length.
        EXPECT_NE (processor.auditionBuffer.getSample (0, length - 1), 0.0f) << name;
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (processor.auditionBuffer.getReadPointer (c), real.getReadPointer (c),
                                    sizeof (float) * (size_t) length), 0) << name;
    }
}

// Sixty-four channels is the widest file taken here, at 16 or 32 bits; 65 channels and more are
// refused.
TEST (Processor, AuditionFilesOfMoreChannelsThanAnyRealFileAreRefused)
{
    // Frames wider than the WAV and AIFF readers' copy buffer made them loop for
    // ever in the processor's constructor; the files pass the size check.
    expectAuditionOutcomes ({
        { "1441 x 32.wav", handMadeFile (false, 1441, 32, 1), false },
        { "2000 x 24.aiff", handMadeFile (true, 2000, 24, 1), false },
        { "65 x 16.wav", handMadeFile (false, 65, 16, 16), false },
        { "64 x 16.wav", handMadeFile (false, 64, 16, 16), true },
        { "64 x 32.aiff", handMadeFile (true, 64, 32, 16), true },
    });
}

// Of these cases only 8, 16 and 24 bits are taken; 12 and 20 bits are refused.
TEST (Processor, AuditionFilesOfSampleSizesTheReaderCannotConvertAreRefused)
{
    // For other sizes the readers write nothing, so the buffers held whatever the
    // heap held.
    expectAuditionOutcomes ({
        { "12.aiff", handMadeFile (true, 1, 12, 16), false },
        { "12.wav", handMadeFile (false, 1, 12, 16), false },
        { "20 stereo.aiff", handMadeFile (true, 2, 20, 16), false },
        { "8.aiff", handMadeFile (true, 1, 8, 16), true },
        { "8.wav", handMadeFile (false, 1, 8, 16), true },
        { "24 stereo.aiff", handMadeFile (true, 2, 24, 16), true },
        { "24 stereo.wav", handMadeFile (false, 2, 24, 16), true },
    });
}

// Each RawChunk gives an id, the size it claims and the bytes it actually holds, as bext 1 byte
// over shows with 41 against 40.
TEST (Processor, AuditionChunksClaimingMoreThanTheFileHoldsAreRefused)
{
    // The readers allocate a claimed INST or smpl size before reading (4 GB for a
    // file of a hundred bytes), and walk a LIST chunk's sub-chunks up to its claimed
    // end for ever once the file has ended.
    expectAuditionOutcomes ({
        { "inst 4 GB.aiff", handMadeFile (true, 1, 16, 16, { { "INST", 0xfffffff0u, 0 } }), false },
        { "smpl 4 GB.wav", handMadeFile (false, 1, 16, 16, { { "smpl", 0xfffffff0u, 0 } }), false },
        { "bext 1 byte over.wav", handMadeFile (false, 1, 16, 16, { { "bext", 41, 40 } }), false },
        { "list past the end.wav", handMadeFile (false, 1, 16, 16, { { "LIST", 100, 4, "adtl" } }), false },
        // Honest chunks, and bytes behind the outer chunk as tag writers append them.
        { "inst.aiff", handMadeFile (true, 1, 16, 16, { { "INST", 20, 20 } }), true },
        { "smpl.wav", handMadeFile (false, 1, 16, 16, { { "smpl", 36, 36 }, { "bext", 40, 40 } }), true },
        { "trailing.wav", handMadeFile (false, 2, 16, 16, {}, 128), true },
    });
}

TEST (Processor, AuditionMarkersAndCommentsCountingMoreThanTheirChunkHoldsAreRefused)
{
    // JUCE's AIFF reader walks every marker and comment a chunk counts, reading on
    // past the chunk: two bytes counting 65,535 entries took it most of a second,
    // and a small file of a hundred such chunks kept the processor's constructor
    // for many seconds. A count, and every entry counted, must lie within the chunk.
    using namespace std::string_literals;
    // Counts, then entries: id, position, name (markers); time, id, text (comments).
    const std::string twoMarkers = "\0\2" "\0\1" "\0\0\0\0" "\5intro" "\0\2" "\0\0\0\x08" "\2ab\0"s;
    const std::string oneComment = "\0\1" "\0\0\0\0" "\0\1" "\0\3" "hi!\0"s;
    // A MARK chunk of two bytes that holds only a count of 65535 and no entries; it is reused a
    // hundred times below.
    const RawChunk emptyCount { "MARK", 2, 2, "\xff\xff" };
    // The dishonest cases claim counts or lengths past their chunk; the honest marker and comment
    // chunks take their sizes from the strings' own lengths, so claim and content agree.
    expectAuditionOutcomes ({
        { "markers counting 65535.aiff", handMadeFile (true, 1, 16, 16, { emptyCount }), false },
        { "comments counting 65535.aiff", handMadeFile (true, 1, 16, 16, { { "COMT", 2, 2, "\xff\xff" } }), false },
        { "a hundred marker chunks.aiff", handMadeFile (true, 1, 16, 16, std::vector<RawChunk> (100, emptyCount)), false },
        { "markers without a count.aiff", handMadeFile (true, 1, 16, 16, { { "MARK", 0, 0 }, { "COMT", 2, 2 } }), false },
        { "marker name past its chunk.aiff",
          handMadeFile (true, 1, 16, 16, { { "MARK", 10, 10, "\0\1" "\0\1" "\0\0\0\0" "\xc8"s } }), false },
        { "comment text past its chunk.aiff",
          handMadeFile (true, 1, 16, 16, { { "COMT", 14, 14, "\0\1" "\0\0\0\0" "\0\1" "\0\x05" "hi!\0"s } }), false },
        // Honest chunks of markers and comments, and empty ones.
        { "markers.aiff", handMadeFile (true, 1, 16, 16, { { "MARK", (juce::uint32) twoMarkers.size(), (int) twoMarkers.size(), twoMarkers } }), true },
        { "comments.aiff", handMadeFile (true, 2, 16, 16, { { "COMT", (juce::uint32) oneComment.size(), (int) oneComment.size(), oneComment } }), true },
        { "no markers.aiff", handMadeFile (true, 1, 16, 16, { { "MARK", 2, 2 }, { "COMT", 2, 2 } }), true },
        // WAV files have no such chunks: the same bytes there are chunks like any other.
        { "mark chunk.wav", handMadeFile (false, 1, 16, 16, { emptyCount }), true },
    });
}

namespace
{
// The bytes of a file JUCE's writer makes of the channels at 48 kHz.
juce::MemoryBlock compressedBytes (juce::AudioFormat& format, const std::vector<std::vector<float>>& channels)
{
    // The temporary folder and file are removed on return and only the bytes survive; an empty
    // block means writing failed.
    kavo::test::TempFolder temp { "kavo_processor_test" };
    const juce::File file = temp.folder.getChildFile ("written");
    juce::MemoryBlock bytes;
    if (! writeCompressed (format, file, channels) || ! file.loadFileAsData (bytes))
        return {};
    return bytes;
}

// first is taken by value, so the caller's block is left as it was; the result is the two Ogg
// streams back to back.
juce::MemoryBlock concatenated (juce::MemoryBlock first, const juce::MemoryBlock& second)
{
    first.append (second.getData(), second.getSize());
    return first;
}

// nestedXml (2) gives <BWFXML><a><a></a></a></BWFXML>; depth 100,000 adds seven bytes per level,
// about 700,000 bytes of tags.
std::string nestedXml (int depth)
{
    std::string xml = "<BWFXML>";
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    for (int i = 0; i < depth; ++i)
        xml += "</a>";
    return xml + "</BWFXML>";
}
} // namespace

TEST (Processor, AuditionFilesWhoseMetadataOrStreamsJuceTrustedPlay)
{
    // JUCE's readers once read the rest of the file for each label claiming less
    // than its own identifier (a few MB of such labels kept the processor's
    // constructor for minutes), overflowed the stack on iXML nested 100,000 deep,
    // and read past the decoder's channels in an Ogg Vorbis file whose second stream
    // has fewer channels than its first. The samples play as JUCE's reader gives them.
    std::string shortLabels = "adtl";
    // After adtl come 2000 labl sub-chunks of 8 bytes each, 16,004 bytes in all.
    for (int i = 0; i < 2000; ++i)
        shortLabels += std::string ("labl\0\0\0\0", 8);
    const std::string deepXml = nestedXml (100000);
    juce::OggVorbisAudioFormat ogg;
    const juce::MemoryBlock stereoOgg = compressedBytes (ogg, { signals::sine (440.0, 48000.0, 20000, 0.5), signals::sine (660.0, 48000.0, 20000, 0.25) });
    const juce::MemoryBlock monoOgg = compressedBytes (ogg, { signals::sine (330.0, 48000.0, 30000, 0.5) });
    // An empty block means the Ogg writer failed, so the test stops before building cases from it.
    ASSERT_GT (stereoOgg.getSize(), 0u);
    ASSERT_GT (monoOgg.getSize(), 0u);
    expectAuditionOutcomes ({
        { "labels claiming less than their identifier.wav",
          handMadeFile (false, 2, 16, 16, { { "LIST", (juce::uint32) shortLabels.size(), (int) shortLabels.size(), shortLabels } }), true },
        { "iXML nested 100000 deep.wav",
          handMadeFile (false, 2, 16, 16, { { "iXML", (juce::uint32) deepXml.size(), (int) deepXml.size(), deepXml } }), true },
        { "stereo then mono.ogg", concatenated (stereoOgg, monoOgg), true },
        { "mono then stereo.ogg", concatenated (monoOgg, stereoOgg), true },
    });
}

TEST (Processor, FreshStateIsTheBareTree)
{
    KavoProcessor processor;
    // The block starts with 14 leftover bytes; getStateInformation must replace them rather than
    // append, leaving exactly the seven bytes below.
    juce::MemoryBlock block ("leftover bytes", 14);
    processor.getStateInformation (block);
    const std::vector<uint8_t> expected = { 'K', 'A', 'V', 'O', 0, 0, 0 };
    ASSERT_EQ (block.getSize(), expected.size());
    EXPECT_EQ (std::memcmp (block.getData(), expected.data(), expected.size()), 0);

    // Restored into a new instance it stays the bare tree.
    KavoProcessor other;
    other.setStateInformation (block.getData(), (int) block.getSize());
    // state is read only while holding stateLock.
    const juce::ScopedLock lock (other.stateLock);
    EXPECT_TRUE (other.state.isEquivalentTo (juce::ValueTree ("KAVO")));
}

TEST (Processor, StateRoundTripAnnouncesTheChange)
{
    KavoProcessor source;
    {
        // Properties of several kinds (int, double, bool and strings), so the round trip covers
        // each.
        const juce::ScopedLock lock (source.stateLock);
        source.state.setProperty ("layout", 7, nullptr);
        source.state.setProperty ("glow", 0.35, nullptr);
        source.state.setProperty ("auto", true, nullptr);
        source.state.setProperty ("preset", "night drive", nullptr);
        source.state.setProperty ("tiles", "100,3,-1,35", nullptr);
        source.state.setProperty ("w", 1400, nullptr);
    }
    const auto bytes = stateBytes (source);

    KavoProcessor target;
    ChangeCounter listener;
    target.addChangeListener (&listener);
    target.setStateInformation (bytes.data(), (int) bytes.size());
    // The change is announced through a message, so it is counted only after
    // dispatchPendingMessages, and exactly once for the whole restore.
    target.dispatchPendingMessages();
    EXPECT_EQ (listener.changes, 1);
    {
        const juce::ScopedLock lock (target.stateLock);
        const juce::ScopedLock sourceLock (source.stateLock);
        EXPECT_TRUE (target.state.isEquivalentTo (source.state));
    }
    // Saving the restored state again gives the same bytes, so nothing was lost or reordered.
    EXPECT_EQ (stateBytes (target), bytes);
    target.removeChangeListener (&listener);
}

TEST (Processor, RejectedStatesChangeNothing)
{
    juce::ValueTree foreign ("SOMETHING");
    foreign.setProperty ("layout", 1, nullptr);
    juce::ValueTree lowerCase ("kavo");
    // A valid KAVO tree with its final byte cut off.
    auto truncated = bytesOf (juce::ValueTree ("KAVO").setProperty ("layout", 3, nullptr));
    truncated.resize (truncated.size() - 1);
    auto hugeCount = std::vector<uint8_t> { 'K', 'A', 'V', 'O', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f };

    // A foreign root type, the right name in lower case, truncated and oversized streams, a single
    // zero byte, junk, and no bytes at all.
    const std::vector<uint8_t> streams[] = { bytesOf (foreign), bytesOf (lowerCase), truncated, hugeCount,
                                             { 0 }, { 0xff, 0xfe, 0xfd }, {} };

    KavoProcessor processor;
    {
        const juce::ScopedLock lock (processor.stateLock);
        processor.state.setProperty ("palette", 4, nullptr);
    }
    const auto before = stateBytes (processor);
    ChangeCounter listener;
    processor.addChangeListener (&listener);
    for (const auto& stream : streams)
    {
        processor.setStateInformation (stream.data(), (int) stream.size());
        processor.dispatchPendingMessages();
        EXPECT_EQ (listener.changes, 0);
        // No change message and no edit of the stored palette value may follow a rejected stream.
        EXPECT_EQ (stateBytes (processor), before);
    }
    // A null pointer with a size of 100 must be rejected like the streams above.
    processor.setStateInformation (nullptr, 100);
    processor.dispatchPendingMessages();
    EXPECT_EQ (listener.changes, 0);
    processor.removeChangeListener (&listener);
}
