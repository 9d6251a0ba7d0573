#pragma once

#include "meters/MBase.h"

namespace kavo
{

// Id 111: a table of running values (peaks, overs, DC, mono sum, correlation,
// balance, rate and buffer, input, host transport, time since the reset), one
// row each; rows that do not fit the tile are dropped from the end. A click on
// "RESET" resets all meters.
class M_Status : public MBase
{
public:
    void draw (const DrawContext& ctx) override;

    // One row of the table: its caption, its value as shown and whether the
    // value is drawn in the alert colour.
    struct Row
    {
        const char* caption = "";
        char value[40] = {};
        bool alert = false;
    };
    static constexpr int maxRows = 11;

    // The rows for these values, in table order; the host row only while the host
    // gives a tempo. Returns the number of rows written to rows.
    static int buildRows (const MeterState& meters, float monoCompat, Row (&rows)[maxRows]);

    // Hours, minutes and seconds of the whole seconds in a time span, as
    // "hh:mm:ss"; negative or non-finite spans read 00:00:00.
    static void formatElapsed (double seconds, char (&out)[40]);
};

} // namespace kavo
