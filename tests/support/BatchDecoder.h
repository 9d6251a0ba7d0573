#pragma once

#include "render/GlBatch.h"

#include <vector>

// Turns a GlBatch queue (vertex stream + draw commands) back into the primitives
// that made it, so content tests can check geometry without GL.
namespace kavo::test
{

struct Rgba
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

struct Point
{
    float x = 0.0f, y = 0.0f;
};

// What every decoded primitive carries from its command.
struct PrimitiveInfo
{
    int mode = 0;
    bool additive = false;
    GLuint texture = 0;
    int command = 0;  // index of the command in the queue
};

struct DecodedTriangle : PrimitiveInfo
{
    Point p[3];
    Rgba colour[3];
    float u[3] {}, v[3] {}, feather[3] {};
};

// One stroke segment of a polyline (lineEdge mode): centre line A to B.
struct DecodedSegment : PrimitiveInfo
{
    Point a, b;
    // Outer corners: A + NA*half, A - NA*half, B + NB*half, B - NB*half.
    Point aLeft, aRight, bLeft, bRight;
    float width = 0.0f;  // nominal stroke width, measured across the segment at A
    Rgba colourA, colourB;
    float feather = 0.0f;
};

struct DecodedDisc : PrimitiveInfo
{
    Point centre;
    float radius = 0.0f;  // nominal radius (without the anti-aliasing fringe)
    Rgba colour;
    float feather = 0.0f;
};

// An axis-aligned quad: flat rectangles, text glyph cells and textured quads.
struct DecodedQuad : PrimitiveInfo
{
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    float uLeft = 0.0f, vTop = 0.0f, uRight = 0.0f, vBottom = 0.0f;
    Rgba colour;     // at the top-left corner (x, y)
    Rgba colourEnd;  // at the opposite corner (x + w, y + h)
};

struct Bounds
{
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    bool empty = true;
};

struct DecodedBatch
{
    int commandCount = 0;
    int vertexCount = 0;
    std::vector<DecodedTriangle> triangles;  // every triangle of the queue, in order
    std::vector<DecodedSegment> segments;
    std::vector<DecodedDisc> discs;
    std::vector<DecodedQuad> rects;          // flat axis-aligned rectangles
    std::vector<DecodedQuad> textQuads;
    std::vector<DecodedQuad> texturedQuads;
    bool allFinite = true;
    Bounds bounds;

    int trianglesWithMode (int mode) const;
    int trianglesWithBlend (bool additive) const;
};

DecodedBatch decodeBatch (const std::vector<float>& vertices, const std::vector<DrawCommand>& commands);
DecodedBatch decodeBatch (const GlBatch& batch);  // the queue as it stands

// Collects everything a GlBatch flushes (through its flushHook) into one queue.
class BatchCapture
{
public:
    explicit BatchCapture (GlBatch& batch);
    ~BatchCapture();

    std::vector<float> vertices;
    std::vector<DrawCommand> commands;
    int flushes = 0;

    void clear();
    // Flushes the batch and decodes everything captured so far.
    DecodedBatch decode();

private:
    GlBatch& batch;
};

} // namespace kavo::test
