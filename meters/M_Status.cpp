/*
 * Presents the status table. buildRows fills a fixed array of Row in table order, formatting each
 * value and deciding whether it is drawn in the alert colour. formatElapsed writes the time since
 * reset. draw puts the heading and a RESET hotspot at the top, then draws rows until the next one
 * would pass the tile's bottom margin. Each value is scaled down if it would reach its caption.
 */
#include "meters/M_Status.h"

#include "engine/FeatureAnalyser.h"
#include "meters/MeterState.h"
#include "meters/TextFit.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kavo
{

// Example: 3725.9 s becomes 3725, printed as "01:02:05"; the 3.6e9 cap prints as 1000000 hours,
// which still fits the 40 bytes.
void M_Status::formatElapsed (double seconds, char (&out)[40])
{
    // Limited before the conversion: a span of decades still prints, a NaN or
    // negative one reads zero.
    const double whole = seconds >= 1.0 ? std::floor (std::min (seconds, 3.6e9)) : 0.0;
    const long long total = (long long) whole;
    std::snprintf (out, sizeof (out), "%02lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
}

int M_Status::buildRows (const MeterState& m, float monoCompat, Row (&rows)[maxRows])
{
    // At most eleven rows are added (ten fixed plus the host row), which is exactly maxRows.
    int count = 0;
    const auto add = [&] (const char* caption, bool alert) -> Row&
    {
        Row& row = rows[count++];
        row.caption = caption;
        row.alert = alert;
        // The value starts empty, so a row whose printf never runs still reads as an empty string.
        row.value[0] = 0;
        return row;
    };
    const auto peak = [&] (const char* caption, float db, const char* unitFormat)
    {
        // The alert starts above -0.05 dB, the first level that prints as 0.00 at two decimals; at
        // or below -99 dB the value reads "--".
        Row& row = add (caption, db > -0.05f);
        if (db > -99.0f)
            std::snprintf (row.value, sizeof (row.value), unitFormat, (double) db);
        else
            std::snprintf (row.value, sizeof (row.value), "--");
    };

    peak ("SAMPLE PEAK", m.samplePeakMax, "%.2f dBFS");
    peak ("TRUE PEAK", m.truePeakMax, "%.2f dBTP");

    // Either counter alone raises the alert; their sum could wrap to zero.
    Row& overs = add ("OVERS L / R", m.oversL != 0 || m.oversR != 0);
    std::snprintf (overs.value, sizeof (overs.value), "%llu / %llu", (unsigned long long) m.oversL,
                   (unsigned long long) m.oversR);

    // The alert is raised when either channel's DC exceeds 1 % of full scale.
    Row& dc = add ("DC OFFSET", std::max (std::fabs (m.dcL), std::fabs (m.dcR)) > 0.01f);
    // Example: dcL = 0.0123 prints as "1.230%".
    std::snprintf (dc.value, sizeof (dc.value), "%.3f%% / %.3f%%", m.dcL * 100.0, m.dcR * 100.0);

    Row& mono = add ("MONO SUM", monoCompat < -3.0f);
    std::snprintf (mono.value, sizeof (mono.value), "%+.1f dB", (double) monoCompat);

    Row& correlation = add ("MIN CORRELATION", m.correlationMin < 0.0f);
    std::snprintf (correlation.value, sizeof (correlation.value), "%+.2f", (double) m.correlationMin);

    Row& balance = add ("BALANCE", false);
    // Example: balance -0.25 prints as "-25%".
    std::snprintf (balance.value, sizeof (balance.value), "%+.0f%%", m.balance * 100.0);

    Row& rate = add ("RATE / BUFFER", false);
    std::snprintf (rate.value, sizeof (rate.value), "%.0f Hz / %d", m.sampleRate, m.blockSize);

    Row& input = add ("INPUT", false);
    std::snprintf (input.value, sizeof (input.value), "%s", m.numChannels == 1 ? "MONO" : "STEREO");

    if (m.bpmValid)
    {
        Row& host = add ("HOST", false);
        std::snprintf (host.value, sizeof (host.value), "%.1f BPM %s", (double) m.bpm, m.playing ? "PLAYING" : "STOPPED");
    }

    Row& since = add ("SINCE RESET", false);
    formatElapsed (m.sinceReset, since.value);
    return count;
}

void M_Status::draw (const DrawContext& ctx)
{
    GlBatch& batch = *ctx.batch;
    const float x = ctx.x, y = ctx.y, w = ctx.w, h = ctx.h;
    const float g = ctx.uiScale;
    const float tracking = 1.2f * g;

    batch.setAdditive (false);

    batch.drawText ("STATUS", x + 16.0f * g, y + 16.0f * g, 10.0f * g, meterInk, 0.45f, alignLeft, sansFont, tracking);
    batch.drawText ("RESET", x + w - 16.0f * g, y + 16.0f * g, 10.0f * g, meterInk, 0.35f, alignRight, sansFont, tracking);
    ctx.addHotspot (x + w - 66.0f * g, y, 66.0f * g, 30.0f * g, primaryAction);

    Row rows[maxRows];
    // Only the mono-sum figure comes from the analyser; every other value comes from the meter
    // state.
    const int count = buildRows (*ctx.meters, ctx.features->monoCompat, rows);

    const float pitch = 17.0f * g;
    const float limit = y + h - 16.0f * g;
    const float separatorWidth = std::max (0.0f, w - 32.0f * g);
    for (int i = 0; i < count; ++i)
    {
        // Rows start 40 g below the tile top and are 17 g apart.
        const float rowTop = y + 40.0f * g + (float) i * pitch;
        // Written negated so a NaN comparison also stops; every row after the first that does not
        // fit is dropped.
        if (! (rowTop + pitch < limit))
            break;

        // On narrow tiles a value shrinks rather than run into its caption.
        const Row& row = rows[i];
        // The caption's drawn width, returned by drawText, is added to its start to find where the
        // caption ends.
        const float captionEnd = x + 16.0f * g
                                 + batch.drawText (row.caption, x + 16.0f * g, rowTop + 3.0f * g, 9.0f * g, meterInk,
                                                   0.4f, alignLeft, sansFont, tracking);
        const float valueSize = 11.0f * g;
        // The value may use the space from 6 g past the caption's end to the right margin.
        const float s = fitScale (batch.textWidth (row.value, valueSize, monoFont, 0.0f),
                                  x + w - 16.0f * g - (captionEnd + 6.0f * g));
        // A shrunk value is moved down by 0.8 of the size it lost, so it stays low in its row
        // instead of hanging from the top.
        batch.drawText (row.value, x + w - 16.0f * g, rowTop + (1.0f - s) * 0.8f * valueSize, s * valueSize,
                        row.alert ? meterAlert : meterInk, 0.9f, alignRight, monoFont, 0.0f);
        // The separator sits 15 g below the row top, just inside the 17 g pitch.
        batch.fillRect (x + 16.0f * g, rowTop + 15.0f * g, separatorWidth, 1.0f, meterInk, 0.06f);
    }
}

} // namespace kavo
