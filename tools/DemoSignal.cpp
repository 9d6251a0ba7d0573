// kavo-demo-signal OUT.wav
//
// Writes the demo loop (16 s, 120 BPM, 48 kHz, 16-bit stereo) that scripts/start
// plays in place of the input, so meters and visuals have something to show at
// once. The output is the same on every run; the loop wraps without a click.

#include "tools/common/DemoLoop.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{
void putLittleEndian (std::vector<uint8_t>& bytes, uint32_t value, int count)
{
    for (int k = 0; k < count; ++k)
        bytes.push_back ((uint8_t) ((value >> (8 * k)) & 0xff));
}

// A canonical 44-byte header over interleaved 16-bit stereo samples.
std::vector<uint8_t> encodeWav (const std::vector<int16_t>& interleaved)
{
    constexpr uint32_t sampleRate = kavo::dev::demoLoopSampleRate;
    const uint32_t frames = (uint32_t) (interleaved.size() / 2);
    const uint32_t dataBytes = frames * 4;
    std::vector<uint8_t> bytes;
    bytes.reserve (44 + dataBytes);
    for (char c : { 'R', 'I', 'F', 'F' })
        bytes.push_back ((uint8_t) c);
    putLittleEndian (bytes, 36 + dataBytes, 4);
    for (char c : { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' })
        bytes.push_back ((uint8_t) c);
    putLittleEndian (bytes, 16, 4);
    putLittleEndian (bytes, 1, 2);  // PCM
    putLittleEndian (bytes, 2, 2);  // channels
    putLittleEndian (bytes, sampleRate, 4);
    putLittleEndian (bytes, sampleRate * 4, 4);
    putLittleEndian (bytes, 4, 2);
    putLittleEndian (bytes, 16, 2);
    for (char c : { 'd', 'a', 't', 'a' })
        bytes.push_back ((uint8_t) c);
    putLittleEndian (bytes, dataBytes, 4);

    for (uint32_t i = 0; i < frames * 2; ++i)
        putLittleEndian (bytes, (uint16_t) interleaved[i], 2);
    return bytes;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: kavo-demo-signal OUT.wav\n");
        return 1;
    }

    const std::vector<uint8_t> wav = encodeWav (kavo::dev::demoLoopPcm16());
    std::FILE* file = std::fopen (argv[1], "wb");
    if (file == nullptr)
    {
        std::fprintf (stderr, "kavo-demo-signal: cannot write %s\n", argv[1]);
        return 2;
    }
    const bool written = std::fwrite (wav.data(), 1, wav.size(), file) == wav.size();
    const bool closed = std::fclose (file) == 0;
    if (! written || ! closed)
    {
        std::fprintf (stderr, "kavo-demo-signal: cannot write %s\n", argv[1]);
        return 2;
    }
    return 0;
}
