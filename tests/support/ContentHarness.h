#pragma once

#include "engine/FeatureAnalyser.h"
#include "engine/KavoProcessor.h"
#include "meters/MeterState.h"
#include "render/Content.h"
#include "render/GlBatch.h"
#include "support/BatchDecoder.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// Draws tile contents into a GlBatch without GL and decodes what they queued:
// segments, discs, rectangles, texts, blend modes and hotspots. Fixtures for the
// analysis come either from generated audio run through the real measurement
// chain, feature analyser and meter update, or from fields set directly.
namespace kavo::test
{

// One text as drawn by GlBatch::drawText, recovered from its glyph quads.
struct DecodedText
{
    std::string text;
    float left = 0.0f;    // pen position of the first character
    float right = 0.0f;   // pen position after the last character, trailing tracking excluded
    float top = 0.0f;     // top of the text cell
    float size = 0.0f;
    int font = 0;
    Rgba colour;
    bool additive = false;
};

// Consecutive polyline segments that join end to start with the same colour.
struct DecodedLine
{
    std::vector<Point> points;
    bool closed = false;  // the last segment returned to the first point
    float width = 0.0f;   // of the first segment
    Rgba colour;          // at the first point
    bool additive = false;
};

// A decoded colour equals rgb with the given alpha (within float rounding).
bool colourIs (const Rgba& c, const Rgb& rgb, float alpha);

// Everything one content queued in one draw.
struct ContentFrame
{
    DecodedBatch batch;
    std::vector<DecodedText> texts;
    std::vector<DecodedLine> lines;
    std::vector<Hotspot> hotspots;

    // The texts equal to s, in drawing order.
    std::vector<DecodedText> textsEqualTo (const std::string& s) const;
    const DecodedText* findText (const std::string& s) const;
};

// The lines of a frame with exactly n points, in drawing order: picks one kind of
// line (a row, a ring, a trace) out of what a visual drew.
std::vector<DecodedLine> linesWithPoints (const ContentFrame& frame, int n);

// A tile rectangle of a content test, with its centre, shorter side and text
// scale as the canvas computes it.
struct TileBox
{
    float x, y, w, h;
    float cx() const { return x + w / 2.0f; }
    float cy() const { return y + h / 2.0f; }
    float m() const { return std::min (w, h); }
    float g() const { return tileUiScale (w, h); }
};

// The raw queue of one draw, without decoding (for long sweeps). The vectors
// belong to the harness and hold until its next draw.
struct QueuedFrame
{
    const std::vector<float>& vertices;       // 9 floats per vertex
    const std::vector<DrawCommand>& commands;
    const std::vector<Hotspot>& hotspots;
};

// A DrawContext over a GlBatch (with the real text atlas) whose queue is decoded,
// with a FeatureAnalyser, a MeterState and hotspot capture. Construct and use on
// the test's main thread (the atlas is rasterised there).
class ContentHarness
{
public:
    ContentHarness();
    ~ContentHarness();

    // The context for a tile rectangle (already inset), set up as the canvas does,
    // with uiScale = tileUiScale (w, h).
    DrawContext context (float x, float y, float w, float h);

    // One frame of a content in a tile: the blend is set to over before and after
    // the draw, as the canvas does, and everything queued is decoded.
    ContentFrame draw (Content& content, float x, float y, float w, float h);
    // As draw, without decoding.
    QueuedFrame drawQueued (Content& content, float x, float y, float w, float h);
    // As draw, and advances time by dt first.
    ContentFrame drawStep (Content& content, float x, float y, float w, float h, float stepDt);

    // Same as the canvas: the palette entry paletteIndex modulo 14.
    int paletteIndex = 0;
    float time = 0.0f;
    float dt = 1.0f / 60.0f;
    float sensitivity = 1.0f;
    float lineWeight = 1.0f;
    int hotspotTile = 0;

    GlBatch batch;
    std::unique_ptr<FeatureAnalyser> features;
    MeterState meters;
    std::vector<Hotspot> hotspots;

private:
    std::unique_ptr<BatchCapture> capture;
};

// Runs generated stereo audio through a processor's measurement chain and, once
// per display frame, the feature analysis and the meter update into a harness.
class SignalFeed
{
public:
    explicit SignalFeed (ContentHarness& harness, double sampleRate = 48000.0);

    // Plays frameSeconds of the signal pair, continuing where the previous frame
    // stopped, then analyses a frame. The signals wrap around.
    void playFrame (const std::vector<float>& left, const std::vector<float>& right, double frameSeconds = 1.0 / 60.0);
    // Plays the given number of display frames of silence.
    void playSilence (int frames);
    // Asks for a meter reset the way the canvas does on action 1.
    void requestMeterReset() { resetRequested = true; }

    KavoProcessor processor;
    HistoryCursor cursor;
    int loudnessTarget = 0;

private:
    // Feeds the samples to the measurement chain in blocks of at most 512.
    void play (const float* left, const float* right, int count);
    // One display frame: the analysis and the meter update at frameSeconds later.
    void analyseFrame (double frameSeconds);

    ContentHarness& harness;
    double now = 1.0;
    size_t position = 0;
    bool resetRequested = false;
    std::vector<float> scratchL, scratchR;
};

// Test signals as stereo pairs of the same length.
struct StereoSignal
{
    std::vector<float> left, right;
};

StereoSignal silenceSignal (int length);
// Independent full-scale white noise per channel.
StereoSignal noiseSignal (int length, uint32_t seed = 7u);
// Seeded random programme: segments of tones, noise bursts, clicks, silence and
// clipped passages with random levels, panning and phase.
StereoSignal randomSignal (int length, uint32_t seed);

} // namespace kavo::test
