// Frame cost of the canvas at 1920 x 1080 on the OpenGL context at hand (Mesa
// llvmpipe under Xvfb): analysis (feature analysis + meter update), geometry
// building (the contents' draw calls filling the batch) and GL submission
// (flushes, separators, bloom, composite, glFinish), per frame and as frames per
// second. The reference, measured in the same run, is the composite-only frame:
// an empty scene through beginFrame and the composite. Cases: a 3 x 3 layout of
// empty tiles, a 3 x 3 layout of the heaviest contents that exist, and the
// geometry cost of every layout shape filled with those contents.
//
// Needs an X server with GLX (DISPLAY); prints a note and exits 0 without one.

#include "engine/KavoProcessor.h"
#include "render/Canvas.h"
#include "render/LayoutShapes.h"
#include "tools/common/CanvasBench.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <vector>

namespace
{

using namespace juce::gl;

constexpr int width = 1920, height = 1080;
constexpr int fps = 60;
constexpr int warmUpFrames = 20;
constexpr int measuredFrames = 120;
constexpr int rankingFrames = 30;
constexpr int gridShape = 14;  // "3 x 3"

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// Wraps a content and adds the time its draw calls take to a shared counter.
class TimedContent : public kavo::Content
{
public:
    TimedContent (std::unique_ptr<kavo::Content> c, double& total) : inner (std::move (c)), spent (total) {}

    void draw (const kavo::DrawContext& ctx) override
    {
        const double start = nowMs();
        inner->draw (ctx);
        spent += nowMs() - start;
    }
    void action (int code) override { inner->action (code); }
    void releaseGL (kavo::GlBatch& batch) override { inner->releaseGL (batch); }

private:
    std::unique_ptr<kavo::Content> inner;
    double& spent;
};

struct FrameCost
{
    double analysis = 0.0, geometry = 0.0, submission = 0.0;
    double frame() const { return analysis + geometry + submission; }
};

class Bench
{
public:
    Bench()
        : bed ("canvas_bench", width, height, fps, [this] (kavo::Canvas& canvas)
          {
              canvas.contentFactory = [this] (int id) -> std::unique_ptr<kavo::Content>
              {
                  auto content = kavo::createContent (id);
                  if (content == nullptr)
                      return nullptr;
                  return std::make_unique<TimedContent> (std::move (content), geometryMs);
              };
              canvas.chromeHidden.store (true);
          })
    {
    }

    // One frame through the canvas's own steps, timed part by part (GL thread).
    FrameCost timedFrame()
    {
        auto& canvas = *bed.canvas;
        bed.advanceFrame();
        FrameCost cost;
        GLint target = 0;
        glGetIntegerv (GL_FRAMEBUFFER_BINDING, &target);

        double start = nowMs();
        canvas.analyseFrame (canvas.advanceClock());
        cost.analysis = nowMs() - start;

        canvas.applyTileChanges();
        canvas.autoCycleVisuals();
        geometryMs = 0.0;
        start = nowMs();
        canvas.drawTiles (width, height, 0, (GLuint) target, width, height, false);
        glFinish();
        const double drawing = nowMs() - start;
        cost.geometry = geometryMs;
        cost.submission = drawing - geometryMs;
        return cost;
    }

    FrameCost measure (int shape, const std::vector<int>& tiles, int frames)
    {
        bed.canvas->layoutShape.store (shape);
        bed.canvas->setTiles (tiles);
        FrameCost sum;
        bed.onGlThread ([&]
        {
            for (int i = 0; i < warmUpFrames; ++i)
                timedFrame();
            for (int i = 0; i < frames; ++i)
            {
                const auto c = timedFrame();
                sum.analysis += c.analysis;
                sum.geometry += c.geometry;
                sum.submission += c.submission;
            }
        });
        sum.analysis /= frames;
        sum.geometry /= frames;
        sum.submission /= frames;
        return sum;
    }

    // The composite-only frame: an empty scene, bloom and composite.
    double measureReference()
    {
        auto& canvas = *bed.canvas;
        double total = 0.0;
        bed.onGlThread ([&]
        {
            GLint target = 0;
            glGetIntegerv (GL_FRAMEBUFFER_BINDING, &target);
            for (int i = 0; i < warmUpFrames + measuredFrames; ++i)
            {
                const double start = nowMs();
                canvas.batch.beginFrame (width, height);
                canvas.batch.composite (canvas.currentPalette(), canvas.glow.load(), (float) i / fps,
                                        canvas.stars.load(), (GLuint) target, width, height);
                glFinish();
                if (i >= warmUpFrames)
                    total += nowMs() - start;
            }
        });
        return total / measuredFrames;
    }

    // Whole frames through renderOpenGL, as the editor's context runs them.
    double measureWholeFrames (int shape, const std::vector<int>& tiles)
    {
        bed.canvas->layoutShape.store (shape);
        bed.canvas->setTiles (tiles);
        return bed.wholeFrameMs (warmUpFrames, measuredFrames);
    }

    double geometryMs = 0.0;
    kavo::dev::CanvasBench bed;
};

void printRow (const char* name, const FrameCost& c, double reference)
{
    std::printf ("%-34s %8.3f %9.3f %10.3f %8.3f %7.1f %9.2f\n", name, c.analysis, c.geometry, c.submission,
                 c.frame(), 1000.0 / c.frame(), c.frame() / reference);
}

} // namespace

int main()
{
    return kavo::dev::runOnDisplay ("canvas_bench", []
    {
        auto bench = std::make_unique<Bench>();
        if (! bench->bed.waitForContext())
        {
            std::printf ("canvas_bench: no OpenGL context%s\n", bench->bed.contextCreated() ? " (shader programs did not build)" : "");
            return 0;
        }

        // Contents that exist, ranked by geometry cost in a tile of the 3 x 3 size.
        std::vector<std::pair<double, int>> ranking;
        std::vector<int> ids;
        for (int id = 0; id < kavo::numVisuals; ++id)
            ids.push_back (id);
        for (int id = kavo::firstMeterId; id < kavo::firstMeterId + kavo::numMeters; ++id)
            ids.push_back (id);
        for (int id : ids)
            if (kavo::createContent (id) != nullptr)
                ranking.push_back ({ bench->measure (gridShape, { id }, rankingFrames).geometry, id });
        std::sort (ranking.rbegin(), ranking.rend());

        std::printf ("canvas frame at %d x %d on %s, %d frames per case after %d warm-up frames\n", width, height,
                     bench->bed.glRenderer.toRawUTF8(), measuredFrames, warmUpFrames);
        const double reference = bench->measureReference();
        std::printf ("reference: composite-only frame %.3f ms (%.1f fps)\n\n", reference, 1000.0 / reference);
        std::printf ("%-34s %8s %9s %10s %8s %7s %9s\n", "ms per frame", "analysis", "geometry", "GL submit", "frame",
                     "fps", "x ref");

        const std::vector<int> empty (9, -1);
        const auto emptyGrid = bench->measure (gridShape, empty, measuredFrames);
        printRow ("3 x 3 empty tiles", emptyGrid, reference);

        if (ranking.empty())
        {
            std::printf ("\nno tile contents exist yet: nothing heavier to measure\n");
            const double whole = bench->measureWholeFrames (gridShape, empty);
            std::printf ("whole frame through renderOpenGL, 3 x 3 empty: %.3f ms (%.1f fps, %.2f x ref)\n", whole,
                         1000.0 / whole, whole / reference);
            return 0;
        }

        std::vector<int> heaviest;
        for (size_t i = 0; i < 9; ++i)
            heaviest.push_back (ranking[i % ranking.size()].second);
        const auto heavyGrid = bench->measure (gridShape, heaviest, measuredFrames);
        printRow ("3 x 3 heaviest contents", heavyGrid, reference);

        const double whole = bench->measureWholeFrames (gridShape, heaviest);
        std::printf ("\nwhole frame through renderOpenGL, 3 x 3 heaviest: %.3f ms (%.1f fps, %.2f x ref)\n", whole,
                     1000.0 / whole, whole / reference);

        std::printf ("heaviest contents (geometry ms per frame in a 3 x 3 tile):");
        for (size_t i = 0; i < std::min<size_t> (ranking.size(), 9); ++i)
            std::printf (" %d: %.3f%s", ranking[i].second, ranking[i].first, i + 1 < std::min<size_t> (ranking.size(), 9) ? "," : "\n");

        // Geometry for every layout shape filled with the heaviest contents.
        std::printf ("\ngeometry per layout shape with the heaviest contents (goal: at most 1 ms):\n");
        double worst = 0.0;
        for (int shape = 0; shape < kavo::numLayoutShapes; ++shape)
        {
            const auto cost = bench->measure (shape, heaviest, measuredFrames / 2);
            worst = std::max (worst, cost.geometry);
            std::printf ("  %2d %-14s geometry %6.3f ms, frame %7.3f ms (%5.1f fps)\n", shape, kavo::layoutShapes[shape].name,
                         cost.geometry, cost.frame(), 1000.0 / cost.frame());
        }
        std::printf ("worst geometry %.3f ms (%.2f x the 1 ms goal); 3 x 3 heaviest frame %.1f fps (%.2f x the 60 fps goal)\n",
                     worst, worst / 1.0, 1000.0 / heavyGrid.frame(), (1000.0 / heavyGrid.frame()) / 60.0);
        return 0;
    });
}
