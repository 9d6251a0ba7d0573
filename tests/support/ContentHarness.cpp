/*
 * Drives tile contents through a GlBatch and reads back what they drew. ContentHarness builds the
 * DrawContext, captures every flush through a BatchCapture and decodes it, then regroups glyph
 * quads into texts and polyline segments into lines. SignalFeed feeds generated stereo audio
 * through the processor in blocks and, for each display frame, runs the harness's FeatureAnalyser
 * and updates its MeterState, so contents draw from measured data. The signal generators return
 * seeded, reproducible stereo pairs.
 */
#include "support/ContentHarness.h"

#include "render/Palette.h"
#include "render/TextAtlas.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>

namespace kavo::test
{

namespace
{
// The atlas is rasterised once per test program: JUCE's font rendering is slow
// and must run on the message thread.
const TextAtlas& sharedAtlas()
{
    // A function-local static, built on the first call and kept until exit, so the rasterising
    // happens on the thread that calls it first.
    static const TextAtlas atlas = rasteriseTextAtlas();
    return atlas;
}

struct GlyphKey
{
    int font = 0;
    char character = '?';
};

// Glyphs by the top-left texture coordinate of their atlas cell.
const std::map<std::pair<float, float>, GlyphKey>& glyphLookup()
{
    // Keys are exact float pairs, so a quad is found only if its coordinates are unchanged from
    // the atlas. Characters 32 to 126 of both fonts are entered, and where two glyphs share a cell
    // the first one entered wins.
    static const auto table = []
    {
        std::map<std::pair<float, float>, GlyphKey> t;
        const TextAtlas& atlas = sharedAtlas();
        for (int f = 0; f < 2; ++f)
            for (int c = 0; c < 95; ++c)
            {
                const AtlasGlyph& g = atlas.fonts[f].glyphs[c];
                t.emplace (std::make_pair (g.uLeft, g.vTop), GlyphKey { f, (char) (32 + c) });
            }
        return t;
    }();
    return table;
}

bool sameColour (const Rgba& a, const Rgba& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

bool samePoint (Point a, Point b, float tolerance)
{
    return std::fabs (a.x - b.x) <= tolerance && std::fabs (a.y - b.y) <= tolerance;
}

std::vector<DecodedText> decodeTexts (const std::vector<DecodedQuad>& quads)
{
    const TextAtlas& atlas = sharedAtlas();
    const auto& lookup = glyphLookup();

    std::vector<DecodedText> texts;
    float expectedPen = 0.0f;  // pen after the previous glyph, without tracking
    float tracking = 0.0f;
    bool open = false;
    int lastCommand = -1;

    for (const DecodedQuad& q : quads)
    {
        // A cell that is not in the table decodes as '?' of font 0.
        const auto found = lookup.find ({ q.uLeft, q.vTop });
        const GlyphKey key = found != lookup.end() ? found->second : GlyphKey {};
        const AtlasGlyph& glyph = atlas.fonts[key.font].glyphs[key.character - 32];
        // Scale comes from the quad height: a cell height of 20 drawn 40 high gives scale 2, and a
        // font height of 10 then gives size 20. pen removes the scaled glyph inset to recover the
        // pen position.
        const float scale = glyph.cellHeight > 0.0f ? q.h / glyph.cellHeight : 0.0f;
        const float size = scale * atlas.fonts[key.font].height;
        const float pen = q.x + scale * glyph.inset;

        bool continues = false;
        // A glyph can extend the open text only if it came from the same command. Font, size, top
        // and colour must match too, while the blend mode is taken from the first glyph alone.
        if (open && q.command == lastCommand)
        {
            DecodedText& t = texts.back();
            const float gap = pen - expectedPen;
            const bool sameRun = t.font == key.font && std::fabs (t.size - size) <= 1e-3f * size + 1e-4f
                                 && std::fabs (t.top - q.y) <= 1e-3f && sameColour (t.colour, q.colour);
            // Tracking is the same after every character of one text.
            const bool trackingFits = t.text.size() == 1 ? (gap >= -1e-3f && gap <= 0.25f * size)
                                                          : std::fabs (gap - tracking) <= 1e-2f + 1e-4f * size;
            continues = sameRun && trackingFits;
            // The second glyph fixes the tracking: any gap from zero to a quarter of the size is
            // accepted (5 for size 20), and every later glyph must repeat that gap within a small
            // tolerance.
            if (continues && t.text.size() == 1)
                tracking = gap;
        }

        if (! continues)
        {
            DecodedText t;
            t.left = pen;
            t.top = q.y;
            t.size = size;
            t.font = key.font;
            t.colour = q.colour;
            t.additive = q.additive;
            texts.push_back (t);
            // A new text starts with unknown tracking, which its second glyph sets.
            tracking = 0.0f;
            open = true;
        }

        DecodedText& t = texts.back();
        t.text.push_back (key.character);
        // The next glyph of the same text starts one tracking step beyond this.
        expectedPen = pen + scale * glyph.advance;
        t.right = expectedPen;
        lastCommand = q.command;
    }
    return texts;
}

std::vector<DecodedLine> decodeLines (const std::vector<DecodedSegment>& segments)
{
    std::vector<DecodedLine> lines;
    const DecodedSegment* previous = nullptr;
    for (const DecodedSegment& s : segments)
    {
        // Joining needs the same command, an end point within a tolerance that grows with the
        // coordinates (0.151 at (100, 50)), matching colours and a line that is still open.
        const bool joins = previous != nullptr && previous->command == s.command
                           && samePoint (previous->b, s.a, 1e-3f * (1.0f + std::fabs (s.a.x) + std::fabs (s.a.y)))
                           && sameColour (previous->colourB, s.colourA)
                           && ! lines.back().closed;
        if (joins)
        {
            DecodedLine& line = lines.back();
            const Point first = line.points.front();
            // A segment that ends on the first point closes the line instead of repeating that
            // point; any later segment then starts a new line.
            if (line.points.size() >= 2 && samePoint (s.b, first, 1e-3f * (1.0f + std::fabs (first.x) + std::fabs (first.y))))
                line.closed = true;
            else
                line.points.push_back (s.b);
        }
        else
        {
            // Width, colour and blend mode come from the first segment only.
            DecodedLine line;
            line.points = { s.a, s.b };
            line.width = s.width;
            line.colour = s.colourA;
            line.additive = s.additive;
            lines.push_back (line);
        }
        previous = &s;
    }
    return lines;
}
} // namespace

std::vector<DecodedText> ContentFrame::textsEqualTo (const std::string& s) const
{
    std::vector<DecodedText> out;
    for (const auto& t : texts)
        if (t.text == s)
            out.push_back (t);
    return out;
}

const DecodedText* ContentFrame::findText (const std::string& s) const
{
    // Returns the first exact match in drawing order as a pointer into this frame's texts, or null
    // if there is none.
    for (const auto& t : texts)
        if (t.text == s)
            return &t;
    return nullptr;
}

std::vector<DecodedLine> linesWithPoints (const ContentFrame& frame, int n)
{
    std::vector<DecodedLine> lines;
    for (const auto& l : frame.lines)
        if ((int) l.points.size() == n)
            lines.push_back (l);
    return lines;
}

ContentHarness::ContentHarness()
    : features (std::make_unique<FeatureAnalyser>())
{
    // The analyser runs at 48 kHz until a SignalFeed prepares it at its own rate. The capture is
    // created last, so its hook goes onto a fully set-up batch.
    batch.textAtlas = sharedAtlas();
    features->prepare (48000.0);
    meters.reset();
    capture = std::make_unique<BatchCapture> (batch);
}

ContentHarness::~ContentHarness()
{
    // Resets the capture explicitly so that its destructor clears the flush hook while the batch
    // still exists.
    capture.reset();
}

bool colourIs (const Rgba& c, const Rgb& rgb, float alpha)
{
    constexpr float e = 1e-5f;
    return std::fabs (c.r - rgb.r) < e && std::fabs (c.g - rgb.g) < e && std::fabs (c.b - rgb.b) < e
           && std::fabs (c.a - alpha) < e;
}

DrawContext ContentHarness::context (float x, float y, float w, float h)
{
    DrawContext ctx;
    ctx.batch = &batch;
    ctx.features = features.get();
    ctx.meters = &meters;
    // Negative indices wrap too: with 14 palettes, -1 gives ((-1 % 14) + 14) % 14 = 13.
    ctx.palette = &palettes[((paletteIndex % numPalettes) + numPalettes) % numPalettes];
    ctx.x = x;
    ctx.y = y;
    ctx.w = w;
    ctx.h = h;
    ctx.time = time;
    ctx.dt = dt;
    ctx.sensitivity = sensitivity;
    ctx.lineWeight = lineWeight;
    ctx.uiScale = tileUiScale (w, h);
    ctx.hotspotTile = hotspotTile;
    ctx.hotspots = &hotspots;
    return ctx;
}

QueuedFrame ContentHarness::drawQueued (Content& content, float x, float y, float w, float h)
{
    // The queue size covers the tile's right and bottom edges rounded up, with a minimum of 1: x
    // 10 and w 100.5 give 111.
    batch.resetQueue (std::max (1, (int) std::ceil (x + w)), std::max (1, (int) std::ceil (y + h)));
    // Capture and hotspots are emptied so the frame holds only this draw.
    capture->clear();
    hotspots.clear();

    batch.setAdditive (false);
    const DrawContext ctx = context (x, y, w, h);
    content.draw (ctx);
    batch.setAdditive (false);
    // Pushes whatever is still queued through the hook. The returned references stay valid until
    // the next draw clears them.
    batch.flush();
    return { capture->vertices, capture->commands, hotspots };
}

ContentFrame ContentHarness::draw (Content& content, float x, float y, float w, float h)
{
    drawQueued (content, x, y, w, h);

    ContentFrame frame;
    frame.batch = capture->decode();
    frame.texts = decodeTexts (frame.batch.textQuads);
    frame.lines = decodeLines (frame.batch.segments);
    frame.hotspots = hotspots;
    return frame;
}

ContentFrame ContentHarness::drawStep (Content& content, float x, float y, float w, float h, float stepDt)
{
    dt = stepDt;
    time += stepDt;
    return draw (content, x, y, w, h);
}

// --- SignalFeed ------------------------------------------------------------------

SignalFeed::SignalFeed (ContentHarness& h, double sampleRate)
    : harness (h)
{
    // Prepared with a block size of 512, the largest block play passes. The analyser is
    // re-prepared at this rate, replacing the harness's 48 kHz.
    processor.prepareToPlay (sampleRate, 512);
    harness.features->prepare (sampleRate);
    processor.analyser.attachHistory (cursor);
}

void SignalFeed::play (const float* left, const float* right, int count)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 512);
    for (int done = 0; done < count;)
    {
        // Plays in chunks of at most 512, so 1300 samples play as 512, 512 and 276; setSize keeps
        // the allocation when the buffer shrinks.
        const int n = std::min (512, count - done);
        buffer.setSize (2, n, false, false, true);
        buffer.copyFrom (0, 0, left + done, n);
        buffer.copyFrom (1, 0, right + done, n);
        processor.processBlock (buffer, midi);
        done += n;
    }
}

void SignalFeed::analyseFrame (double frameSeconds)
{
    // Analysis time starts at 1 s and advances by each frame's length.
    now += frameSeconds;
    HostInfo host;
    harness.features->analyse (processor.analyser, now, host, harness.sensitivity);

    MeterFrameInputs inputs;
    // A requested reset reaches exactly one meter update, and the meter step is capped at 0.1 s
    // however long the frame is.
    inputs.resetRequested = std::exchange (resetRequested, false);
    inputs.loudnessTarget = loudnessTarget;
    inputs.preparedBlockSize = processor.preparedBlockSize.load();
    updateMeterState (harness.meters, cursor, processor.analyser, inputs, std::min (frameSeconds, 0.1));
}

void SignalFeed::playFrame (const std::vector<float>& left, const std::vector<float>& right, double frameSeconds)
{
    const size_t length = std::min (left.size(), right.size());
    // The sample count comes from the analyser's rate: 1/60 s at 48 kHz is 800 samples.
    const int count = (int) std::lround (frameSeconds * processor.analyser.sampleRate.load());
    // With an empty signal or a count of zero nothing plays, but the frame is still analysed.
    if (length > 0 && count > 0)
    {
        position %= length;  // a shorter signal than the previous one starts over
        scratchL.resize ((size_t) count);
        scratchR.resize ((size_t) count);
        for (int i = 0; i < count; ++i)
        {
            scratchL[(size_t) i] = left[position];
            scratchR[(size_t) i] = right[position];
            position = (position + 1) % length;
        }
        play (scratchL.data(), scratchR.data(), count);
    }
    analyseFrame (frameSeconds);
}

void SignalFeed::playSilence (int frames)
{
    // The 4800 samples of silence wrap around: at 800 samples a frame, six frames play the buffer
    // once.
    const auto silence = silenceSignal (4800);
    for (int f = 0; f < frames; ++f)
        playFrame (silence.left, silence.right);
}

// --- Signals -----------------------------------------------------------------------

StereoSignal silenceSignal (int length)
{
    return { std::vector<float> ((size_t) length, 0.0f), std::vector<float> ((size_t) length, 0.0f) };
}

StereoSignal noiseSignal (int length, uint32_t seed)
{
    StereoSignal s { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> full (-1.0f, 1.0f);
    // Left and right take turns drawing from one generator, so the same seed always gives the same
    // pair.
    for (int i = 0; i < length; ++i)
    {
        s.left[(size_t) i] = full (rng);
        s.right[(size_t) i] = full (rng);
    }
    return s;
}

StereoSignal randomSignal (int length, uint32_t seed)
{
    StereoSignal s { std::vector<float> ((size_t) length, 0.0f), std::vector<float> ((size_t) length, 0.0f) };
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    constexpr double twoPi = 6.283185307179586;

    int i = 0;
    while (i < length)
    {
        // Segments run from 2400 to 26399 samples and are cut short at the end; kind is 0 to 5
        // because unit stays below 1.
        const int segment = std::min (length - i, 2400 + (int) (unit (rng) * 24000.0));
        const int kind = (int) (unit (rng) * 6.0);
        const double level = std::pow (10.0, (-60.0 + 66.0 * unit (rng)) / 20.0);  // -60..+6 dBFS
        const double pan = unit (rng);
        const double frequency = 30.0 * std::pow (600.0, unit (rng));            // 30 Hz..18 kHz
        const bool inverted = unit (rng) < 0.2;

        for (int k = 0; k < segment; ++k)
        {
            double v = 0.0;
            // Waveforms assume 48000 Hz. Noise draws from the same generator inside the loop,
            // which shifts the parameters of later segments, but they stay fixed for a given seed.
            switch (kind)
            {
                case 0: v = 0.0; break;                                                       // silence
                case 1: v = std::sin (twoPi * frequency * k / 48000.0); break;                  // tone
                case 2: v = unit (rng) * 2.0 - 1.0; break;                                    // noise
                case 3: v = (k % 12000) < 40 ? 1.0 : 0.0; break;                              // clicks
                case 4: v = std::sin (twoPi * 55.0 * k / 48000.0) * ((k % 24000) < 6000 ? 1.0 : 0.1); break;  // kicks
                default: v = std::clamp (3.0 * std::sin (twoPi * frequency * k / 48000.0), -1.0, 1.0); break;  // clipped
            }
            v *= level;
            // Pan gains are (1 - pan) and pan, each times about 1.414, so a centred pan of 0.5
            // gives 0.7071 on both sides.
            s.left[(size_t) (i + k)] = (float) (v * (1.0 - pan) * 2.0 * 0.7071);
            s.right[(size_t) (i + k)] = (float) ((inverted ? -v : v) * pan * 2.0 * 0.7071);
        }
        i += segment;
    }
    return s;
}

} // namespace kavo::test
