#include "meters/LoudnessHistogram.h"

#include <algorithm>
#include <cmath>

#if defined(_MSC_VER)
 #include <xmmintrin.h>
#endif

namespace kavo
{

int LoudnessHistogram::binOf (float lufs) noexcept
{
    // v + 70 is exact in double for any float v in range, and the product rounds
    // monotonically, so the bin index never decreases as the value rises.
    const double position = std::floor (((double) lufs - floorLufs) * binsPerLu);
    return (int) std::clamp (position, 0.0, (double) (numBins - 1));
}

double LoudnessHistogram::energyOf (double lufs) noexcept
{
    return std::exp (lufs * 0.23025850929940458);  // 10^(v/10) = e^(v ln 10 / 10)
}

double LoudnessHistogram::energyOf (const Bin& bin) noexcept
{
    if (bin.lowestCount > 0)
        return bin.lowestCount * energyOf (bin.lowest) + (bin.count - bin.lowestCount) * energyOf (bin.highest);
    return bin.count * energyOf (0.5 * ((double) bin.lowest + bin.highest));
}

void LoudnessHistogram::allocate()
{
    bins.assign ((size_t) numBins, Bin {});
    blocks.assign ((size_t) numBlocks, Block {});
}

void LoudnessHistogram::clear()
{
    if (bins.empty())
    {
        allocate();
    }
    else if (highestBin >= lowestBin)
    {
        // Only the touched bins hold anything.
        std::fill (bins.begin() + lowestBin, bins.begin() + highestBin + 1, Bin {});
        std::fill (blocks.begin() + lowestBin / binsPerBlock, blocks.begin() + highestBin / binsPerBlock + 1, Block {});
    }
    total = 0;
    totalEnergy = 0.0;
    lowestBin = numBins;
    highestBin = -1;
}

void LoudnessHistogram::add (float lufs, double energy)
{
    if (bins.empty())
        allocate();

    const int index = binOf (lufs);
    Bin& bin = bins[(size_t) index];
    if (bin.count == 0)
    {
        bin.lowest = bin.highest = lufs;
        bin.lowestCount = 1;
    }
    else if (bin.lowestCount > 0 && (lufs == bin.lowest || lufs == bin.highest))
    {
        // One of the bin's two values (those equal to the highest are count - lowestCount).
        bin.lowestCount += lufs == bin.lowest ? 1u : 0u;
    }
    else if (bin.lowestCount > 0 && bin.lowest == bin.highest)
    {
        // A second distinct value.
        if (lufs < bin.lowest)
        {
            bin.lowest = lufs;
            bin.lowestCount = 1;
        }
        else
        {
            bin.highest = lufs;
        }
    }
    else
    {
        // A third distinct value or more: only the extremes are kept.
        bin.lowestCount = 0;
        bin.lowest = std::min (bin.lowest, lufs);
        bin.highest = std::max (bin.highest, lufs);
    }
    ++bin.count;

    Block& block = blocks[(size_t) (index / binsPerBlock)];
    ++block.count;
    block.energy += energy;
    ++total;
    totalEnergy += energy;
    lowestBin = std::min (lowestBin, index);
    highestBin = std::max (highestBin, index);
}

void LoudnessHistogram::prefetch (float lufs) const noexcept
{
    if (bins.empty() || ! ((double) lufs > floorLufs))
        return;
    const Bin* bin = &bins[(size_t) binOf (lufs)];
   #if defined(_MSC_VER)
    _mm_prefetch (reinterpret_cast<const char*> (bin), _MM_HINT_T0);
   #else
    __builtin_prefetch (bin, 1);
   #endif
}

LoudnessHistogram::Part LoudnessHistogram::above (float gate) const noexcept
{
    if (total == 0)
        return {};
    if ((double) gate <= floorLufs)
        return { (double) total, totalEnergy };

    const int gateIndex = binOf (gate);
    Part part;
    if (gateIndex < highestBin)
    {
        // Whole blocks above the gate's block, then the bins above the gate's bin in it.
        const int gateBlock = gateIndex / binsPerBlock;
        int64_t count = 0;
        for (int b = highestBin / binsPerBlock; b > gateBlock; --b)
        {
            count += blocks[(size_t) b].count;
            part.energy += blocks[(size_t) b].energy;
        }
        const int blockEnd = std::min (highestBin + 1, (gateBlock + 1) * binsPerBlock);
        for (int i = gateIndex + 1; i < blockEnd; ++i)
        {
            const Bin& bin = bins[(size_t) i];
            if (bin.count > 0)
            {
                count += bin.count;
                part.energy += energyOf (bin);
            }
        }
        part.count = (double) count;
    }

    // The gate's own bin: all, none, those equal to its highest value, or (with three
    // or more distinct values) the share of its span that lies above.
    const Bin& bin = bins[(size_t) gateIndex];
    if (bin.count > 0 && bin.highest > gate)
    {
        if (bin.lowest > gate)
        {
            part.count += bin.count;
            part.energy += energyOf (bin);
        }
        else if (bin.lowestCount > 0)
        {
            const uint32_t highestCount = bin.count - bin.lowestCount;
            part.count += highestCount;
            part.energy += highestCount * energyOf (bin.highest);
        }
        else
        {
            const double share = ((double) bin.highest - gate) / ((double) bin.highest - bin.lowest);
            part.count += share * bin.count;
            part.energy += share * bin.count * energyOf (0.5 * ((double) bin.highest + gate));
        }
    }
    return part;
}

double LoudnessHistogram::valueAt (int64_t rank) const noexcept
{
    if (total == 0)
        return floorLufs;
    rank = std::clamp (rank, (int64_t) 0, total - 1);

    int b = lowestBin / binsPerBlock;
    int64_t before = 0;
    while (before + blocks[(size_t) b].count <= rank)
        before += blocks[(size_t) b++].count;

    int i = std::max (b * binsPerBlock, lowestBin);
    while (before + bins[(size_t) i].count <= rank)
        before += bins[(size_t) i++].count;

    const Bin& bin = bins[(size_t) i];
    const int64_t inBin = rank - before;
    if (bin.lowestCount > 0)
        return inBin < (int64_t) bin.lowestCount ? bin.lowest : bin.highest;
    return bin.lowest + ((double) bin.highest - bin.lowest) * (double) inBin / (double) (bin.count - 1);
}

} // namespace kavo
