#pragma once

#include <cstdint>
#include <vector>

namespace kavo
{

// Loudness values above the absolute gate (-70 LUFS) in bins of 0.001 LU. Each bin
// keeps its count, its smallest and largest value and, while it holds no more than
// these two distinct values, how many equal the smallest; blocks of bins keep their
// counts and energy sums (10^(v/10) of every value, summed as they arrive). Gated
// sums and values by rank then cost the same however long the programme has run,
// and the size never grows.
//
// Results are exact unless the bin that holds a gate, or a rank, has seen three or
// more distinct values; then its values are taken as spread evenly between its
// extremes, which are less than 0.001 LU apart (and the energy of such a bin in
// the gate's block as that of its middle, off by far less than 0.001 LU).
class LoudnessHistogram
{
public:
    static constexpr double floorLufs = -70.0;   // values at or below are not kept
    static constexpr double ceilingLufs = 30.0;  // values above share the top bin
    static constexpr double binsPerLu = 1000.0;
    static constexpr int numBins = 100000;
    static constexpr int binsPerBlock = 64;
    static constexpr int numBlocks = (numBins + binsPerBlock - 1) / binsPerBlock;

    // The energy of a loudness value, 10^(lufs/10).
    static double energyOf (double lufs) noexcept;

    // Empties the histogram; the storage is allocated on first use and then kept.
    void clear();

    // Adds a value above floorLufs with its energy 10^(lufs/10).
    void add (float lufs, double energy);
    // Starts loading the bin a value will go to, so that adding many values at
    // once waits for memory once, not once per value.
    void prefetch (float lufs) const noexcept;

    int64_t count() const noexcept { return total; }
    double energy() const noexcept { return totalEnergy; }

    // The values above gate (strictly): how many and their energy sum.
    struct Part
    {
        double count = 0.0;
        double energy = 0.0;
    };
    Part above (float gate) const noexcept;

    // The value at rank (0 is the smallest) in ascending order; rank < count().
    double valueAt (int64_t rank) const noexcept;

private:
    // Monotonic in the value: a value in a higher bin than the gate's lies above it.
    static int binOf (float lufs) noexcept;
    void allocate();

    // Sixteen bytes: four bins share a cache line, and adding a value touches one.
    struct Bin
    {
        uint32_t count = 0;
        uint32_t lowestCount = 0;  // values equal to lowest; 0 once a third distinct value came
        float lowest = 0.0f, highest = 0.0f;
    };
    struct Block
    {
        int64_t count = 0;
        double energy = 0.0;
    };

    static double energyOf (const Bin& bin) noexcept;

    std::vector<Bin> bins;
    std::vector<Block> blocks;
    int64_t total = 0;
    double totalEnergy = 0.0;  // summed in arrival order
    int lowestBin = numBins, highestBin = -1;  // the bins touched since the last clear
};

} // namespace kavo
