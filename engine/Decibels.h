#pragma once

#include <cmath>

// Linear level to dB with the -120 dB floor used everywhere: 1e-12 and below is silence.
inline double toDecibels (double linear) noexcept
{
    return linear > 1e-12 ? 20.0 * std::log10 (linear) : -120.0;
}

// The same, rounded to float for the published values.
inline float levelDb (double linear) noexcept
{
    return (float) toDecibels (linear);
}
