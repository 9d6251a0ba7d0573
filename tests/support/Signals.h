/*
 * Builds test signals as float vectors of the given length from double-precision math; the noise
 * repeats exactly for a given seed.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// Generated test signals. Amplitudes are linear; phases in radians.
namespace signals
{

constexpr double pi = 3.14159265358979323846;

inline std::vector<float> sine (double frequency, double sampleRate, int length,
                                double amplitude = 1.0, double phase = 0.0)
{
    std::vector<float> out ((size_t) length);
    for (int i = 0; i < length; ++i)
        out[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * frequency * i / sampleRate + phase));
    return out;
}

inline double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

// Deterministic white noise in -amplitude..amplitude (xorshift32).
inline std::vector<float> noise (int length, double amplitude = 1.0, uint32_t seed = 1u)
{
    std::vector<float> out ((size_t) length);
    // A zero state would stay zero for ever, so seed 0 acts as 1.
    uint32_t s = seed ? seed : 1u;
    for (int i = 0; i < length; ++i)
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // s is never 0, so values run from just above -amplitude up to amplitude.
        out[(size_t) i] = (float) (amplitude * ((s / 4294967295.0) * 2.0 - 1.0));
    }
    return out;
}

} // namespace signals
