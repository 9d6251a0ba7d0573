/*
 * Builds audio files for reader tests in three ways. writeWav goes through JUCE's WAV writer.
 * handMadeFile builds a file byte by byte, so its headers can claim lengths the data does not
 * have. bitEqual compares decoded buffers exactly. The hand-made file is written with an outer
 * length of zero, and that length is patched once every chunk is in, so trailing bytes appended
 * afterwards fall outside it.
 */
#include "support/WavFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <memory>

namespace kavo::test
{

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits)
{
    // The old file is deleted first because JUCE's file output stream starts writing at the end of
    // an existing file.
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
    // Released only once the writer exists: when creation fails, the unique_ptr still deletes the
    // stream on return.
    stream.release();  // the writer owns it now
    if (buffer.getNumSamples() == 0)
        return true;
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

juce::MemoryBlock handMadeFile (bool aiff, int channels, int bits, int frames, const std::vector<RawChunk>& extra, int trailing)
{
    // Example: 3 frames of 2 channels at 24 bits give 3 * (2 * 24 / 8) = 18 sample bytes.
    const int sampleBytes = frames * (channels * bits / 8);
    juce::MemoryOutputStream out;
    // Chunk lengths are written big-endian for AIFF and little-endian for WAV.
    const auto length = [&] (juce::uint32 n) { aiff ? out.writeIntBigEndian ((int) n) : out.writeInt ((int) n); };
    const auto chunk = [&] (const char* name, juce::uint32 n) { out.write (name, 4); length (n); };
    chunk (aiff ? "FORM" : "RIFF", 0);  // the length is set at the end
    out.write (aiff ? "AIFF" : "WAVE", 4);
    if (aiff)
    {
        chunk ("COMM", 18);
        out.writeShortBigEndian ((short) channels);
        out.writeIntBigEndian (frames);
        out.writeShortBigEndian ((short) bits);
        const uint8_t rate48k[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
        out.write (rate48k, sizeof (rate48k));
        chunk ("SSND", (juce::uint32) (8 + sampleBytes));
        out.writeRepeatedByte (0, 8);  // offset and block size
    }
    else
    {
        chunk ("fmt ", 16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt (48000);
        // This is the byte rate, followed by the block align. Example: 2 channels at 16 bits give
        // 192000 and 4.
        out.writeInt (48000 * (channels * bits / 8));
        out.writeShort ((short) (channels * bits / 8));
        out.writeShort ((short) bits);
        chunk ("data", (juce::uint32) sampleBytes);
    }
    out.writeRepeatedByte (0x40, (size_t) sampleBytes);
    // An odd data length gets a pad byte that its chunk's length leaves out. Example: 3 frames of
    // one channel at 8 bits give 3 bytes plus the pad.
    if (sampleBytes % 2 != 0)
        out.writeByte (0);
    for (const auto& c : extra)
    {
        chunk (c.name, c.claimed);
        out.write (c.start.data(), c.start.size());
        // The rest of the chunk's real bytes is filled with zeros. claimed may say more or fewer
        // bytes than are really there.
        out.writeRepeatedByte (0, (size_t) c.bytes - c.start.size());
    }
    juce::MemoryBlock block = out.getMemoryBlock();
    // The outer length counts everything after its own 8-byte header, extra chunks included.
    // Trailing zeros are appended only after this, so they lie outside it.
    const auto formLength = (juce::uint32) block.getSize() - 8;
    const juce::uint32 stored = aiff ? juce::ByteOrder::swapIfLittleEndian (formLength) : juce::ByteOrder::swapIfBigEndian (formLength);
    std::memcpy (static_cast<char*> (block.getData()) + 4, &stored, 4);
    block.append (juce::MemoryBlock ((size_t) trailing, true).getData(), (size_t) trailing);
    return block;
}

// memcmp compares bit patterns, so 0.0 and -0.0 count as different, while two NaNs with the same
// bits count as equal.
bool bitEqual (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

} // namespace kavo::test
