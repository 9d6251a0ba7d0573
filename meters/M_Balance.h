#pragma once

#include "meters/MBase.h"

#include <cstddef>

namespace kavo
{

// Id 112: the energy per octave of seven bands of the current spectrum relative
// to the mean of the inner five, against the target curve of a selectable genre
// with a window of +-4 dB. A click on the genre label selects the next genre
// (and, like every action 1 on a meter, resets all meters).
class M_Balance : public MBase
{
public:
    static constexpr int numBands = 7;
    static constexpr int numGenres = 5;

    void draw (const DrawContext& ctx) override;
    void action (int code) override;

    // Bins lo (inclusive) to hi (exclusive) of a spectrum of numMagnitudes bins
    // over 0..sampleRate/2 that fall between two band edges. Bin 0 (DC) and the
    // last bin are never part of a band; a band beyond the spectrum, an empty
    // spectrum or an unusable rate give lo >= hi (an empty band).
    struct BinRange
    {
        int lo = 0, hi = 0;
    };
    static BinRange bandBins (float lowEdge, float highEdge, double sampleRate, size_t numMagnitudes) noexcept;

    // Energy per octave of a band in dB: the summed squared magnitudes of its
    // bins over the octaves it spans; -200 for an empty or silent band.
    static float bandLevel (const float* magnitudes, size_t numMagnitudes, double sampleRate, int band) noexcept;

    // Brings levels towards the relative band levels of a spectrum: set on the
    // first call, then smoothed at 0.6 per second.
    void update (const float* magnitudes, size_t numMagnitudes, double sampleRate, float dt) noexcept;

    int genre = 0;
    float levels[numBands] = {};
    bool primed = false;
    const char* bandNames[numBands] = { "SUB", "LOW", "LO MID", "MID", "HI MID", "HIGH", "AIR" };
    const char* genreNames[numGenres] = { "ELECTRONIC", "HIP HOP", "POP", "ROCK", "ACOUSTIC" };
    // Target levels per genre in dB relative to the mean of LOW to HIGH.
    float targets[numGenres][numBands] = {
        { 4.0f, 8.0f, 5.0f, 3.0f, -4.0f, -7.0f, -10.0f },
        { 7.0f, 9.0f, 4.0f, 1.0f, -5.0f, -7.0f, -10.0f },
        { 1.0f, 6.0f, 5.0f, 4.0f, -3.0f, -6.0f, -9.0f },
        { -2.0f, 6.0f, 6.0f, 5.0f, -1.0f, -5.0f, -9.0f },
        { -6.0f, 4.0f, 7.0f, 6.0f, 0.0f, -4.0f, -8.0f },
    };
};

// Band edges of the tonal balance in Hz; band i spans edges i to i + 1.
constexpr float balanceBandEdges[M_Balance::numBands + 1] = { 20.0f, 60.0f, 150.0f, 400.0f, 1500.0f,
                                                               4000.0f, 10000.0f, 20000.0f };

} // namespace kavo
