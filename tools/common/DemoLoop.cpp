/*
 * Renders the whole mix once into a stereo buffer two seconds longer than the loop, folds that
 * spillover back onto the start, and serves the result through a tanh output stage in three
 * shapes: float channels repeated to any length, a two-channel JUCE buffer, and interleaved 16-bit
 * samples. Instruments add into the buffer by sample index, so overlapping notes sum. Every public
 * call renders the mix again from scratch, and the noise starts from the same state each time, so
 * each render is identical.
 */
#include "tools/common/DemoLoop.h"

#include <algorithm>
#include <cmath>

namespace kavo::dev
{
namespace
{
constexpr int sampleRate = demoLoopSampleRate;
constexpr double bpm = 120.0;
constexpr int bars = 8;
constexpr double beatSeconds = 60.0 / bpm;
// 8 bars × 4 beats × 0.5 s × 48000 = 768000 samples, which the static_assert checks against 16 s
// at 48 kHz.
constexpr int loopLength = (int) (bars * 4 * beatSeconds * sampleRate);
static_assert (loopLength == demoLoopLength, "the loop is 8 bars at 120 BPM");
// The longest ring is a chord's half-second release past its length, so the last bar's chord ends
// inside the tail.
constexpr int tailLength = sampleRate * 2;  // ringing past the loop end folds back to its start
constexpr double twoPi = 6.283185307179586;

struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (int length) : left ((size_t) length), right ((size_t) length) {}

    void add (int i, double value, double pan)  // pan -1 left .. +1 right
    {
        // Samples beyond the tail are dropped here rather than written out of bounds.
        if (i < 0 || i >= (int) left.size())
            return;
        // Equal-power pan: at pan 0 both gains are sqrt(0.5) ≈ 0.707, and at pan -1 the left gain
        // is 1 and the right gain is 0.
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
        // The state is never zero, so it runs from 1 to 2^32-1; dividing by 2^31 gives 0..2, and
        // subtracting 1 gives -1..1.
        return (double) state / 2147483648.0 - 1.0;
    }
};

double midiToHz (int note)
{
    // Note 69 gives 440 Hz, and note 57, twelve below, gives 220 Hz.
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

int beatStart (double beat)
{
    // Also used to turn beat lengths into sample counts: 1 beat is 0.5 s, which is 24000 samples.
    return (int) std::lround (beat * beatSeconds * sampleRate);
}

void kick (Stereo& out, double beat)
{
    const int start = beatStart (beat);
    double phase = 0.0;
    // A third of a second, or 16000 samples. The pitch falls from 158 Hz toward 48 Hz, so the
    // phase is accumulated step by step; sin(twoPi*hz*t) with a changing hz would jump.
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
        // A one-pole low-pass of the noise; n - low keeps its upper part for the rattle.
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
    // A 0.75-beat note lasts 18000 samples.
    const int length = beatStart (lengthBeats);
    const double hz = midiToHz (note);
    double smooth = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = (double) i / sampleRate;
        double saw = 0.0;
        // Six harmonics at 1/h amplitude approximate a sawtooth, which the one-pole filter below
        // then softens.
        for (int h = 1; h <= 6; ++h)
            saw += std::sin (twoPi * hz * h * t) / h;
        smooth += 0.18 * (saw - smooth);
        // A 5 ms linear attack (t*200 reaches 1 at 0.005 s), an exponential decay, and a
        // 240-sample fade to zero before the note ends so it stops without a click.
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
        // Voices sit at -0.4, 0 and +0.4; each voice's detuned pair is then spread ±0.5 around
        // that.
        const double pan = (v - 1) * 0.4;
        // Each voice plays its length plus half a second of exponential release.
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
        // Eight steps an eighth note apart fill one bar, cycling through the chord's three notes
        // an octave up.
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

Stereo renderMix()
{
    // Longer than the loop, so sounds started near its end keep their full decay for the fold
    // below.
    Stereo out (loopLength + tailLength);
    Noise noise;

    // A minor, F major, C major, G major: one chord a bar, twice.
    const int chords[4][3] = { { 57, 60, 64 }, { 53, 57, 60 }, { 55, 60, 64 }, { 55, 59, 62 } };
    const int roots[4] = { 33, 29, 36, 31 };

    for (int bar = 0; bar < bars; ++bar)
    {
        const double b0 = bar * 4.0;
        // The four chords repeat, so bars 4 to 7 replay bars 0 to 3.
        const int c = bar % 4;
        for (int beat = 0; beat < 4; ++beat)
            kick (out, b0 + beat);
        snare (out, noise, b0 + 1.0);
        snare (out, noise, b0 + 3.0);
        for (int eighth = 0; eighth < 8; ++eighth)
            hat (out, noise, b0 + eighth * 0.5, eighth % 2 == 1 ? 0.22 : 0.12);

        // Bass rhythm as {start beat, length in beats}; the fifth entry, at beat 3, plays an
        // octave above the root.
        const double pattern[][2] = { { 0.0, 0.75 }, { 1.0, 0.5 }, { 1.5, 0.5 }, { 2.0, 0.75 }, { 3.0, 0.5 }, { 3.5, 0.5 } };
        for (int n = 0; n < 6; ++n)
            bassNote (out, b0 + pattern[n][0], pattern[n][1], roots[c] + (n == 4 ? 12 : 0));

        chord (out, b0, 4.0, chords[c]);
        // Only bars 4 to 7 get the arpeggio.
        if (bar >= 4)
            arpeggio (out, b0, chords[c]);
    }

    // Fold the tail onto the start so the loop wraps seamlessly.
    for (int i = 0; i < tailLength; ++i)
    {
        out.left[(size_t) i] += out.left[(size_t) (loopLength + i)];
        out.right[(size_t) i] += out.right[(size_t) (loopLength + i)];
    }
    // After the fold, the tail is dropped, leaving exactly loopLength samples.
    out.left.resize ((size_t) loopLength);
    out.right.resize ((size_t) loopLength);
    return out;
}

// A gentle saturation keeps the peaks below full scale.
double outputStage (float mixed)
{
    // |tanh| < 1, so the output stays below 0.9 for any input; an input of 1.0 gives tanh(1.1) ×
    // 0.9 ≈ 0.72.
    return std::tanh ((double) mixed * 1.1) * 0.9;
}
} // namespace

StereoSamples demoLoop (int numSamples)
{
    const Stereo mix = renderMix();
    StereoSamples out;
    // A negative numSamples yields empty channels.
    out.left.resize ((size_t) std::max (numSamples, 0));
    out.right.resize (out.left.size());
    for (size_t i = 0; i < out.left.size(); ++i)
    {
        // The modulo repeats the loop from its start; sample 768000 reads sample 0.
        out.left[i] = (float) outputStage (mix.left[i % (size_t) loopLength]);
        out.right[i] = (float) outputStage (mix.right[i % (size_t) loopLength]);
    }
    return out;
}

juce::AudioBuffer<float> demoLoopBuffer (int numSamples)
{
    const StereoSamples loop = demoLoop (numSamples);
    const int length = (int) loop.left.size();
    // The buffer holds exactly numSamples frames, or none when numSamples is zero or negative.
    juce::AudioBuffer<float> out (2, length);
    out.copyFrom (0, 0, loop.left.data(), length);
    out.copyFrom (1, 0, loop.right.data(), length);
    return out;
}

std::vector<int16_t> demoLoopPcm16()
{
    const Stereo mix = renderMix();
    std::vector<int16_t> out;
    out.reserve ((size_t) loopLength * 2);
    for (size_t i = 0; i < (size_t) loopLength; ++i)
        for (const auto* channel : { &mix.left, &mix.right })
            out.push_back ((int16_t) std::lround (outputStage ((*channel)[i]) * 32767.0));
    return out;
}

} // namespace kavo::dev
