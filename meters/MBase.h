#pragma once

#include "engine/HistoryRecord.h"
#include "render/Content.h"
#include "render/Rgb.h"

#include <vector>

namespace kavo
{

// Lower-case tile names of the meters, indexed by id - 100.
extern const char* const meterNames[numMeters];

// Scale marks, captions and neutral numbers.
constexpr Rgb meterInk { 0.88f, 0.88f, 0.92f };
// Overs and values at or beyond a limit.
constexpr Rgb meterAlert { 1.0f, 0.33f, 0.33f };

// Reads one value of a history record for MBase::plotHistory.
using HistoryAccessor = float (*) (const HistoryRecord*);

// Base of every meter tile. Meters draw with over-blending, read MeterState (and
// some the feature analysis) through the DrawContext, and keep only these
// scratch buffers plus whatever fields a meter adds.
class MBase : public Content
{
public:
    // Formats one number into text (printf style) and returns text.
    const char* format (const char* printfFormat, double value);

    // A horizontal dashed line, one pixel high: dashes and gaps of 5 * uiScale,
    // the last dash cut at x1. Nothing when x0 >= x1.
    void dashedLine (const DrawContext& ctx, float x0, float x1, float y, const Rgb& colour, float alpha);

    // A line plot of the newest MeterState::history records (at most maxRecords),
    // the newest on the right edge; values at or below -99 are no value. The line
    // starts at the first record since the reset that holds a value; no value
    // after it plots as lo.
    void plotHistory (const DrawContext& ctx, float x, float y, float w, float h, float lo, float hi,
                      HistoryAccessor accessor, int maxRecords, const Rgb& colour, float alpha, float width);

    char text[64] = {};
    std::vector<float> points;
};

} // namespace kavo
