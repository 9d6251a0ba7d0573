/*
 * Recomputes loudness statistics by brute force. collect appends values to lists and updates
 * running maxima. updateIntegrated rescans every momentary value against an absolute and a
 * relative gate. updateRange filters and sorts the short-term values to take a percentile spread.
 * add chains these and runs the range only on every tenth record, so range lags the latest records
 * by up to nine.
 */
#include "tools/common/ReferenceLoudness.h"

#include <algorithm>
#include <cmath>

namespace kavo::dev
{

double ReferenceLoudness::energy (float lufs)
{
    // -23 LUFS gives 10^-2.3 ≈ 0.005.
    return std::pow (10.0, (double) lufs / 10.0);
}

float ReferenceLoudness::meanLoudness (double energySum, size_t count)
{
    // Callers pass a nonzero count: updateIntegrated checks gatedCount, and updateRange checks for
    // at least two values.
    const double mean = energySum / (double) count;
    return mean > 1e-24 ? (float) (10.0 * std::log10 (mean)) : -120.0f;
}

double ReferenceLoudness::percentileOf (const std::vector<float>& sorted, double q)
{
    // With 11 sorted values and q = 0.95, p = 9.5, so the result is the mean of sorted[9] and
    // sorted[10]. With q = 1, i is the last index and the value is returned as is.
    const double p = (double) (sorted.size() - 1) * q;
    const size_t i = (size_t) std::floor (p);
    if (i + 1 < sorted.size())
        return sorted[i + 1] * (p - (double) i) + (1.0 - (p - (double) i)) * sorted[i];
    return sorted[i];
}

void ReferenceLoudness::add (const HistoryRecord& r, bool wholeShortTermWindow)
{
    collect (r, wholeShortTermWindow);
    updateIntegrated();
    if (++counter == 10)
    {
        counter = 0;
        updateRange();
    }
}

void ReferenceLoudness::collect (const HistoryRecord& r, bool wholeShortTermWindow)
{
    if (r.momentaryLufs > -200.0f)
    {
        momentary.push_back (r.momentaryLufs);
        if (r.momentaryLufs > -70.0f)
        {
            // Only values above the -70 absolute gate feed the running energy that sets the
            // relative gate.
            gatedSum += energy (r.momentaryLufs);
            ++gatedCount;
        }
        maxMomentary = std::max (maxMomentary, r.momentaryLufs);
    }
    if (r.shortTermLufs > -200.0f)
    {
        if (wholeShortTermWindow)
        {
            shortTerm.push_back (r.shortTermLufs);
            maxShortTerm = std::max (maxShortTerm, r.shortTermLufs);
        }
    }
    maxTruePeak = std::max (maxTruePeak, r.truePeakDb);
}

void ReferenceLoudness::updateIntegrated()
{
    if (gatedCount == 0)
        return;
    // The relative gate sits 10 below the mean loudness of everything above -70; a mean of -20
    // gives a gate of -30.
    const float gate = meanLoudness (gatedSum, (size_t) gatedCount) - 10.0f;
    double sum = 0.0;
    size_t n = 0;
    for (float v : momentary)
        if (v > -70.0f && v > gate)
        {
            sum += energy (v);
            ++n;
        }
    // If every value falls under the gates, integrated drops to -120.
    integrated = n > 0 ? meanLoudness (sum, n) : -120.0f;
    // plr is the maximum true peak minus the integrated value.
    plr = maxTruePeak - integrated;
}

void ReferenceLoudness::updateRange()
{
    std::vector<float> collected;
    double sum = 0.0;
    for (float v : shortTerm)
        if (v > -70.0f)
        {
            collected.push_back (v);
            sum += energy (v);
        }
    range = 0.0f;
    if (collected.size() < 2)
        return;
    // A gate 20 below the mean of the short-term values above -70.
    const float gate = meanLoudness (sum, collected.size()) - 20.0f;
    std::vector<float> kept;
    for (float v : collected)
        if (v > gate)
            kept.push_back (v);
    if (kept.size() < 2)
        return;
    std::sort (kept.begin(), kept.end());
    // The spread from the 10th to the 95th percentile; it stays 0 while fewer than two values pass
    // both gates.
    range = (float) (percentileOf (kept, 0.95) - percentileOf (kept, 0.10));
}

} // namespace kavo::dev
