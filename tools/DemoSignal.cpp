// kavo-demo-signal OUT.wav
//
// Writes a short musical stereo loop (16 s, 120 BPM, 48 kHz, 16-bit) for the first
// start of the program: kick, snare and hi-hats, a bass line and chords, so meters
// and visuals have beats, bars, lows, highs and stereo width to show. The output is
// the same on every run; the loop wraps without a click.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{
constexpr int sampleRate = 48000;
constexpr double bpm = 120.0;
constexpr int bars = 8;
constexpr double beatSeconds = 60.0 / bpm;
constexpr int loopLength = (int) (bars * 4 * beatSeconds * sampleRate);
constexpr int tailLength = sampleRate * 2;  // ringing past the loop end folds back to its start
constexpr double twoPi = 6.283185307179586;

struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (int length) : left ((size_t) length), right ((size_t) length) {}

    void add (int i, double value, double pan)  // pan -1 left .. +1 right
    {
        if (i < 0 || i >= (int) left.size())
            return;
        left[(size_t) i] += (float) (value * std::sqrt (0.5 * (1.0 - pan)));
        right[(size_t) i] += (float) (value * std::sqrt (0.5 * (1.0 + pan)));
    }
};

// Deterministic white noise in -1..1 (xorshift32).
struct Noise
{
    uint32_t state = 0x9e3779b9u;

    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (double) state / 2147483648.0 - 1.0;
    }
};

double midiToHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

int beatStart (double beat)
{
    return (int) std::lround (beat * beatSeconds * sampleRate);
}

void kick (Stereo& out, double beat)
{
    const int start = beatStart (beat);
    double phase = 0.0;
    for (int i = 0; i < sampleRate / 3; ++i)
    {
        const double t = (double) i / sampleRate;
        const double hz = 48.0 + 110.0 * std::exp (-t * 30.0);
        phase += twoPi * hz / sampleRate;
        out.add (start + i, 0.9 * std::sin (phase) * std::exp (-t * 9.0), 0.0);
    }
}

void snare (Stereo& out, Noise& noise, double beat)
{
    const int start = beatStart (beat);
    double low = 0.0;
    for (int i = 0; i < sampleRate / 4; ++i)
    {
        const double t = (double) i / sampleRate;
        const double n = noise.next();
        low += 0.35 * (n - low);
        const double body = std::sin (twoPi * 185.0 * t) * std::exp (-t * 28.0);
        const double rattle = (n - low) * std::exp (-t * 16.0);
        out.add (start + i, 0.32 * body + 0.38 * rattle, -0.1);
    }
}

void hat (Stereo& out, Noise& noise, double beat, double level)
{
    const int start = beatStart (beat);
    double previous = 0.0;
    for (int i = 0; i < sampleRate / 16; ++i)
    {
        const double t = (double) i / sampleRate;
        const double n = noise.next();
        const double high = n - previous;  // first difference: a crude high-pass
        previous = n;
        out.add (start + i, level * high * std::exp (-t * 70.0), 0.45);
    }
}

void bassNote (Stereo& out, double beat, double lengthBeats, int note)
{
    const int start = beatStart (beat);
    const int length = beatStart (lengthBeats);
    const double hz = midiToHz (note);
    double smooth = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = (double) i / sampleRate;
        double saw = 0.0;
        for (int h = 1; h <= 6; ++h)
            saw += std::sin (twoPi * hz * h * t) / h;
        smooth += 0.18 * (saw - smooth);
        const double envelope = std::min (1.0, t * 200.0) * std::exp (-t * 3.0)
                                * std::min (1.0, (double) (length - i) / 240.0);
        out.add (start + i, 0.3 * smooth * envelope, 0.0);
    }
}

void chord (Stereo& out, double beat, double lengthBeats, const int (&notes)[3])
{
    const int start = beatStart (beat);
    const int length = beatStart (lengthBeats);
    for (int v = 0; v < 3; ++v)
    {
        const double hz = midiToHz (notes[v]);
        const double pan = (v - 1) * 0.4;
        for (int i = 0; i < length + sampleRate / 2; ++i)
        {
            const double t = (double) i / sampleRate;
            const double attack = std::min (1.0, t * 6.0);
            const double release = i < length ? 1.0 : std::exp (-(double) (i - length) / sampleRate * 8.0);
            // A detuned voice on each side gives the pad its width and movement.
            const double common = std::sin (twoPi * hz * t) + 0.2 * std::sin (twoPi * hz * 2.0 * t);
            const double level = 0.06 * attack * release;
            out.add (start + i, level * (common + 0.7 * std::sin (twoPi * hz * 1.005 * t + v)), pan - 0.5);
            out.add (start + i, level * (common + 0.7 * std::sin (twoPi * hz * 0.995 * t + v)), pan + 0.5);
        }
    }
}

void arpeggio (Stereo& out, double beat, const int (&notes)[3])
{
    for (int step = 0; step < 8; ++step)
    {
        const int start = beatStart (beat + step * 0.5);
        const double hz = midiToHz (notes[step % 3] + 12);
        for (int i = 0; i < sampleRate / 5; ++i)
        {
            const double t = (double) i / sampleRate;
            const double pluck = std::sin (twoPi * hz * t) * std::exp (-t * 14.0);
            out.add (start + i, 0.1 * pluck, -0.55);
        }
    }
}

Stereo renderLoop()
{
    Stereo out (loopLength + tailLength);
    Noise noise;

    // A minor, F major, C major, G major: one chord a bar, twice.
    const int chords[4][3] = { { 57, 60, 64 }, { 53, 57, 60 }, { 55, 60, 64 }, { 55, 59, 62 } };
    const int roots[4] = { 33, 29, 36, 31 };

    for (int bar = 0; bar < bars; ++bar)
    {
        const double b0 = bar * 4.0;
        const int c = bar % 4;
        for (int beat = 0; beat < 4; ++beat)
            kick (out, b0 + beat);
        snare (out, noise, b0 + 1.0);
        snare (out, noise, b0 + 3.0);
        for (int eighth = 0; eighth < 8; ++eighth)
            hat (out, noise, b0 + eighth * 0.5, eighth % 2 == 1 ? 0.22 : 0.12);

        const double pattern[][2] = { { 0.0, 0.75 }, { 1.0, 0.5 }, { 1.5, 0.5 }, { 2.0, 0.75 }, { 3.0, 0.5 }, { 3.5, 0.5 } };
        for (int n = 0; n < 6; ++n)
            bassNote (out, b0 + pattern[n][0], pattern[n][1], roots[c] + (n == 4 ? 12 : 0));

        chord (out, b0, 4.0, chords[c]);
        if (bar >= 4)
            arpeggio (out, b0, chords[c]);
    }

    // Fold the tail onto the start so the loop wraps seamlessly.
    for (int i = 0; i < tailLength; ++i)
    {
        out.left[(size_t) i] += out.left[(size_t) (loopLength + i)];
        out.right[(size_t) i] += out.right[(size_t) (loopLength + i)];
    }
    out.left.resize ((size_t) loopLength);
    out.right.resize ((size_t) loopLength);
    return out;
}

void putLittleEndian (std::vector<uint8_t>& bytes, uint32_t value, int count)
{
    for (int k = 0; k < count; ++k)
        bytes.push_back ((uint8_t) ((value >> (8 * k)) & 0xff));
}

std::vector<uint8_t> encodeWav (const Stereo& audio)
{
    const uint32_t frames = (uint32_t) audio.left.size();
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

    for (uint32_t i = 0; i < frames; ++i)
    {
        for (const auto* channel : { &audio.left, &audio.right })
        {
            // A gentle saturation keeps the peaks below full scale.
            const double v = std::tanh ((double) (*channel)[i] * 1.1) * 0.9;
            const auto sample = (int16_t) std::lround (v * 32767.0);
            putLittleEndian (bytes, (uint16_t) sample, 2);
        }
    }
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

    const std::vector<uint8_t> wav = encodeWav (renderLoop());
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
