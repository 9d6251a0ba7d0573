#pragma once

#include "render/Palette.h"
#include "render/Rgb.h"
#include "render/TextAtlas.h"

#include <juce_opengl/juce_opengl.h>

#include <functional>
#include <memory>
#include <vector>

namespace kavo
{

// What the fragment program does with a command's vertices (uMode).
enum BatchMode
{
    flatMode = 0,      // plain colour
    lineEdgeMode = 1,  // alpha fades as |v| goes from 1 - feather to 1
    discEdgeMode = 2,  // alpha fades as |(u, v)| goes from 1 - feather to 1
    textMaskMode = 3,  // alpha times the atlas texel's alpha
    texturedMode = 4   // colour times the texel
};

enum TextAlign
{
    alignLeft = 0,
    alignCentre = 1,
    alignRight = 2
};

// One draw call over a range of the vertex stream.
struct DrawCommand
{
    int mode = 0;
    int additive = 0;
    GLuint texture = 0;
    int firstFloat = 0;
    int floatCount = 0;
};

// A scene framebuffer with its two bloom framebuffers, and the size they were made
// for (0 x 0 when there are none).
struct FramebufferSet
{
    std::unique_ptr<juce::OpenGLFrameBuffer> scene, bloomA, bloomB;
    int width = 0, height = 0;
};

// Ways of drawing a frame faster that leave the picture as the plain way draws
// it (within one level in 255). Each can be switched off, for tests that compare
// both ways and for the benchmark that measures what each one saves.
struct DrawShortcuts
{
    // Commands whose mode reads no texture are drawn by a program without
    // texture reads.
    bool untexturedProgram = true;
    // The composite reads the scene texel by texel (nearest) when its target has
    // the scene's size, instead of filtering at texel centres.
    bool nearestSceneRead = true;
    // The composite leaves out the star field; a star pass adds it over the
    // cells that hold a star.
    bool sparseStars = true;
    // With glow 0 the bright pass and the blur are skipped: the composite
    // multiplies their result by 0.
    bool skipUnusedBloom = true;
};

// Batched 2D drawing layer. Primitives become triangles in one vertex stream of
// BatchVertex records (x, y, r, g, b, a, u, v, feather) with a list of draw
// commands; coordinates are target pixels, origin top-left, y down. Geometry is
// plain CPU data; only frame set-up, flush, programs, atlas upload and the
// composite touch GL (GlBatchGl.cpp).
class GlBatch
{
public:
    static constexpr int floatsPerVertex = 9;
    static constexpr int flushThresholdFloats = 1500000;

    GlBatch();
    ~GlBatch();

    // --- Frame and GL (OpenGL thread).
    void setContext (juce::OpenGLContext* context);
    bool buildPrograms();
    void createVertexBuffer();
    void buildTextAtlas();  // uploads textAtlas (rasterised beforehand, see TextAtlas.h)
    void beginFrame (int w, int h);
    void flush();
    void composite (const Palette& palette, float glow, float time, float stars,
                    GLuint targetFramebuffer, int targetWidth, int targetHeight);
    void drawFullscreenQuad (juce::OpenGLShaderProgram& program);
    void release();
    // Exchanges the batch's scene and bloom framebuffers with another set, so a
    // second target size (a film frame) can keep framebuffers of its own instead
    // of having the batch's made again on every change of size.
    void swapFramebuffers (FramebufferSet& other) noexcept;

    // --- Geometry (no GL).
    void setAdditive (bool additive);
    void beginCommand (int mode, GLuint texture);
    void pushVertex (float x, float y, float r, float g, float b, float a, float u, float v, float feather);
    // Two triangles over an axis-aligned rectangle in one colour; (u, v) runs
    // from (uLeft, vTop) to (uRight, vBottom).
    void pushRect (float left, float top, float right, float bottom, const Rgb& colour, float alpha,
                   float uLeft, float vTop, float uRight, float vBottom, float feather);
    void fillRect (float x, float y, float w, float h, const Rgb& colour, float alpha);
    void fillDisc (float cx, float cy, float r, const Rgb& colour, float alpha);
    void polyline (const float* points, const float* colours, int n, float width, bool closed);
    void polylineSolid (const float* points, int n, float width, const Rgb& colour, float alpha, bool closed);
    void strokeCircle (float cx, float cy, float r, float width, const Rgb& colour, float alpha, int segments);
    void fillToBaseline (const float* points, int n, float baseY, const Rgb& colour,
                         float alphaAtCurve, float alphaAtBase);
    void texturedQuad (GLuint texture, float x, float y, float w, float h,
                       float uLeft, float vTop, float uRight, float vBottom, const Rgb& colour, float alpha);
    float textWidth (const char* text, float size, int font, float tracking) const;
    float drawText (const char* text, float x, float y, float size, const Rgb& colour, float alpha,
                    int align, int font, float tracking);

    // Empties the queue for a target of w x h without touching GL.
    void resetQueue (int w, int h);

    DrawShortcuts shortcuts;

    // Test seam: when set, flush hands the queue to this function instead of GL.
    std::function<void (const std::vector<float>&, const std::vector<DrawCommand>&)> flushHook;

    int width = 1, height = 1;
    std::vector<float> vertices;
    std::vector<DrawCommand> commands;
    int lastMode = -1;
    int lastTexture = 0;
    int additive = 0;
    std::vector<float> pathScratch;
    std::vector<float> colourScratch;
    // The mode of every queued vertex, filled from the commands when they are drawn.
    std::vector<uint8_t> vertexModes;

    // Glyph tables and the rasterised atlas image; rasterise it where text may be
    // drawn safely (the message thread) before the GL thread uploads it.
    TextAtlas textAtlas;

    GLuint atlasTexture = 0;
    std::unique_ptr<juce::OpenGLShaderProgram> batchProgram, thresholdProgram, blurProgram, compositeProgram;
    // The shortcuts' programs: batch modes without texture reads, the composite
    // without the star field, the star cells' marks and the star pass. Without
    // them the frame is drawn the plain way.
    std::unique_ptr<juce::OpenGLShaderProgram> untexturedProgram, starlessCompositeProgram, starCellProgram, starProgram;
    GLint attribPos = 0, attribCol = 1, attribUv = 2, attribF = 3, attribMode = 4;
    GLuint vertexBuffer = 0;
    std::unique_ptr<juce::OpenGLFrameBuffer> sceneBuffer, bloomA, bloomB;
    int fbWidth = 0, fbHeight = 0;
    int framebufferGeneration = 0;  // counts every (re-)creation of the three framebuffers
    juce::OpenGLContext* context = nullptr;

    // Star cell quads (see StarCells.h) for the target size they were found for.
    // While a film runs only the film frame draws stars, so one size is enough.
    struct StarCellQuads
    {
        int width = 0, height = 0;
        std::vector<float> vertices;
    };
    StarCellQuads starCellQuads;

private:
    std::unique_ptr<juce::OpenGLShaderProgram> makeProgram (const juce::String& vertexSource,
                                                            const juce::String& fragmentSource);
    void buildShortcutPrograms();
    bool findStarQuads (int targetWidth, int targetHeight);
    void drawStars (float time, float stars, int targetWidth, int targetHeight);
    void miterAt (const float* points, int n, int i, bool closed, float& nx, float& ny) const;
};

} // namespace kavo
