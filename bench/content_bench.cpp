// CPU cost of one frame's geometry for every tile content that exists, in a
// 3840 x 2160 tile (a whole 4K window given to one tile): the content's draw
// calls filling the batch, without GL (the queue is handed to a hook that drops
// it). The demo loop plays through the real processor, feature analyser and
// meter update, so every content has moving input. The reference, measured in
// the same run, is the frame's analysis (feature analysis + meter update) that
// the canvas runs once per frame for all tiles; the goal is at most 1 ms of
// geometry per content.
//
// Needs no X server and no GL.

#include "engine/FeatureAnalyser.h"
#include "engine/KavoProcessor.h"
#include "meters/MBase.h"
#include "meters/MeterState.h"
#include "render/Content.h"
#include "render/GlBatch.h"
#include "render/Palette.h"
#include "render/TextAtlas.h"
#include "tools/common/DemoLoop.h"
#include "visuals/VBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr double rate = kavo::dev::demoLoopSampleRate;
constexpr int fps = 60;
constexpr float tileW = 3840.0f, tileH = 2160.0f;
constexpr int warmUpFrames = 120;
constexpr int measuredFrames = 600;

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

struct Cost
{
    double mean = 0.0, worst = 0.0;
};

// The processor, analysis and meter state that the canvas owns, fed with the
// demo loop one display frame at a time.
class Frames
{
public:
    Frames()
    {
        processor.prepareToPlay (rate, blockSize);
        features.prepare (rate);
        processor.analyser.attachHistory (cursor);
        batch.textAtlas = kavo::rasteriseTextAtlas();
        batch.flushHook = [] (const std::vector<float>&, const std::vector<kavo::DrawCommand>&) {};
    }

    // Plays one display frame of audio and analyses it; returns the analysis time.
    double advance()
    {
        juce::MidiBuffer midi;
        for (int done = 0; done < samplesPerFrame; done += blockSize)
        {
            const int n = std::min (blockSize, samplesPerFrame - done);
            block.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    block.setSample (c, i, signal.getSample (c, (int) ((played + i) % signal.getNumSamples())));
            processor.processBlock (block, midi);
            played += n;
        }

        now += 1.0 / fps;
        const double start = nowMs();
        features.analyse (processor.analyser, now, HostInfo {}, 1.0f);
        kavo::MeterFrameInputs inputs;
        inputs.preparedBlockSize = processor.preparedBlockSize.load();
        kavo::updateMeterState (meters, cursor, processor.analyser, inputs, 1.0 / fps);
        return nowMs() - start;
    }

    // One draw of a content into the whole tile, as the canvas frames it; returns its time.
    double draw (kavo::Content& content)
    {
        kavo::DrawContext ctx;
        ctx.batch = &batch;
        ctx.features = &features;
        ctx.meters = &meters;
        ctx.palette = &kavo::palettes[3];
        ctx.w = tileW;
        ctx.h = tileH;
        ctx.time = (float) now;
        ctx.dt = 1.0f / fps;
        ctx.uiScale = kavo::tileUiScale (tileW, tileH);
        ctx.hotspots = &hotspots;

        const double start = nowMs();
        batch.resetQueue ((int) tileW, (int) tileH);
        hotspots.clear();
        batch.setAdditive (false);
        content.draw (ctx);
        batch.setAdditive (false);
        batch.flush();
        return nowMs() - start;
    }

private:
    static constexpr int blockSize = 512;
    static constexpr int samplesPerFrame = (int) rate / fps;

    KavoProcessor processor;
    FeatureAnalyser features;
    kavo::MeterState meters;
    HistoryCursor cursor;
    kavo::GlBatch batch;
    std::vector<kavo::Hotspot> hotspots;
    juce::AudioBuffer<float> signal { kavo::dev::demoLoopBuffer() };
    juce::AudioBuffer<float> block { 2, blockSize };
    int64_t played = 0;
    double now = 1.0;
};

Cost measureContent (Frames& frames, int id, double& analysisMs)
{
    auto content = kavo::createContent (id);
    Cost cost;
    double analysisTotal = 0.0;
    for (int i = 0; i < warmUpFrames + measuredFrames; ++i)
    {
        const double analysis = frames.advance();
        const double geometry = frames.draw (*content);
        if (i < warmUpFrames)
            continue;
        analysisTotal += analysis;
        cost.mean += geometry;
        cost.worst = std::max (cost.worst, geometry);
    }
    cost.mean /= measuredFrames;
    analysisMs = analysisTotal / measuredFrames;
    return cost;
}

std::string contentName (int id)
{
    return kavo::isMeterId (id) ? std::string (kavo::meterNames[id - kavo::firstMeterId])
                                : std::string (kavo::visualNames[id]);
}

} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    Frames frames;

    std::vector<int> ids;
    for (int id = 0; id < kavo::numVisuals; ++id)
        ids.push_back (id);
    for (int id = kavo::firstMeterId; id < kavo::firstMeterId + kavo::numMeters; ++id)
        ids.push_back (id);

    std::printf ("geometry of one frame per content in a %.0f x %.0f tile, %d frames after %d warm-up frames\n",
                 (double) tileW, (double) tileH, measuredFrames, warmUpFrames);
    std::printf ("reference: the frame's analysis (feature analysis + meter update); goal: at most 1 ms\n\n");
    std::printf ("%4s %-16s %9s %9s %11s\n", "id", "content", "mean ms", "worst ms", "x analysis");

    double analysisSum = 0.0;
    int measured = 0;
    std::pair<double, int> slowest { 0.0, -1 };
    for (int id : ids)
    {
        if (kavo::createContent (id) == nullptr)
            continue;
        double analysisMs = 0.0;
        const Cost cost = measureContent (frames, id, analysisMs);
        analysisSum += analysisMs;
        ++measured;
        slowest = std::max (slowest, { cost.mean, id });
        std::printf ("%4d %-16s %9.4f %9.4f %11.2f\n", id, contentName (id).c_str(), cost.mean, cost.worst,
                     cost.mean / analysisMs);
    }

    if (measured == 0)
    {
        std::printf ("no tile contents exist\n");
        return 0;
    }
    std::printf ("\nanalysis per frame: %.4f ms; slowest content: %d %s at %.4f ms (%.2f x the 1 ms goal)\n",
                 analysisSum / measured, slowest.second, contentName (slowest.second).c_str(), slowest.first,
                 slowest.first / 1.0);
    return 0;
}
