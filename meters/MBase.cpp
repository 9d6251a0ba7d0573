#include "meters/MBase.h"

#include "meters/MeterState.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kavo
{

const char* const meterNames[numMeters] = {
    "level", "true peak", "loudness", "loudness history", "spectrum", "spectrogram", "goniometer",
    "correlation", "stereo width", "oscilloscope", "dynamics", "status", "tonal balance", "numbers",
};

const char* MBase::format (const char* printfFormat, double value)
{
    std::snprintf (text, sizeof (text), printfFormat, value);
    return text;
}

void MBase::dashedLine (const DrawContext& ctx, float x0, float x1, float y, const Rgb& colour, float alpha)
{
    const float g = ctx.uiScale;
    const float dash = 5.0f * g;
    const float step = 10.0f * g;

    // The dash count is bounded up front: a zero scale or a far-away start would
    // otherwise never reach x1.
    if (! (x1 > x0) || ! (step > 0.0f))
        return;

    const double count = std::ceil (((double) x1 - (double) x0) / (double) step);
    if (! (count < 1.0e6))
        return;

    for (int k = 0; k < (int) count; ++k)
    {
        const float x = x0 + (float) k * step;
        if (! (x < x1))
            break;
        ctx.batch->fillRect (x, y, std::min (x1 - x, dash), 1.0f, colour, alpha);
    }
}

void MBase::plotHistory (const DrawContext& ctx, float x, float y, float w, float h, float lo, float hi,
                         HistoryAccessor accessor, int maxRecords, const Rgb& colour, float alpha, float width)
{
    const auto& history = ctx.meters->history;
    const int n = (int) std::min<long long> ((long long) history.size(), (long long) maxRecords);
    if (n < 2)
        return;

    // The records before the first one with a value (the first blocks after a
    // reset, or silence since then) are left out, so the line does not rise
    // from the floor; later records without a value still plot at lo.
    const size_t first = history.size() - (size_t) n;
    size_t start = 0;
    while (start < history.size() && ! (accessor (&history[start]) > -99.0f))
        ++start;
    start = std::max (start, first);
    if (history.size() - start < 2)
        return;

    points.clear();
    const float range = hi - lo;
    for (int i = (int) (start - first); i < n; ++i)
    {
        float v = accessor (&history[first + (size_t) i]);
        if (v <= -99.0f)
            v = lo;
        const float t = range != 0.0f ? std::clamp ((v - lo) / range, 0.0f, 1.0f) : 0.0f;
        points.push_back (x + (float) (i + maxRecords - n) * w / (float) (maxRecords - 1));
        points.push_back ((y + h) - t * h);
    }

    ctx.batch->polylineSolid (points.data(), (int) (points.size() / 2), width * ctx.lineWeight, colour, alpha, false);
}

} // namespace kavo
