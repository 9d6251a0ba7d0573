#pragma once

#include <cmath>

namespace kavo
{

// A labelled frequency of the spectrum and spectrogram grids.
struct GridFrequency
{
    float hz;
    const char* label;
};

constexpr GridFrequency frequencyGrid[] = {
    { 50.0f, "50" }, { 100.0f, "100" }, { 200.0f, "200" }, { 500.0f, "500" },
    { 1000.0f, "1k" }, { 2000.0f, "2k" }, { 5000.0f, "5k" }, { 10000.0f, "10k" },
};

// Position of a frequency on a logarithmic axis from 20 Hz (0) to 20 kHz (1).
inline float logFrequencyPosition (float hz) noexcept
{
    return std::log (hz / 20.0f) / std::log (1000.0f);
}

// Keeps the labels of an axis apart on small tiles: a label claims its extent
// along the axis and is drawn only when that stays gap clear of the last label
// drawn.
struct LabelSpacing
{
    float lo = 0.0f, hi = 0.0f;
    bool any = false;

    bool claim (float start, float end, float gap) noexcept
    {
        if (any && start < hi + gap && lo < end + gap)
            return false;
        lo = start;
        hi = end;
        any = true;
        return true;
    }
};

} // namespace kavo
