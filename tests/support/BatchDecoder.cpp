/*
 * Rebuilds a GlBatch queue into the shapes that were drawn. decodeBatch cuts each command's slice
 * of the float stream into vertices and lists every triangle with its command's mode, blend,
 * texture and index. A second pass over the same vertices recognises six-vertex patterns for each
 * mode as segments, discs or quads. BatchCapture installs a flush hook that appends each flush to
 * its own stream and command list, rebasing offsets, so decode sees all flushed drawing as one
 * queue.
 */
#include "support/BatchDecoder.h"

#include <algorithm>
#include <cmath>

namespace kavo::test
{

namespace
{
// vertexAt reads nine floats per vertex in this order: position, RGBA colour, u, v and feather.
struct Vertex
{
    Point p;
    Rgba c;
    float u, v, feather;
};

Vertex vertexAt (const std::vector<float>& s, int index)
{
    const float* f = s.data() + (size_t) index * GlBatch::floatsPerVertex;
    return { { f[0], f[1] }, { f[2], f[3], f[4], f[5] }, f[6], f[7], f[8] };
}

// Vertices match on position and texture coordinates only; their colour and feather may differ.
bool same (const Vertex& a, const Vertex& b)
{
    return a.p.x == b.p.x && a.p.y == b.p.y && a.u == b.u && a.v == b.v;
}

Point midpoint (Point a, Point b) { return { (a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f }; }
float distance (Point a, Point b) { return std::hypot (a.x - b.x, a.y - b.y); }

// Six vertices of two triangles sharing the diagonal 0-2: (0, 1, 2) and (0, 2, 5).
bool isDiagonalQuad (const Vertex* q) { return same (q[3], q[0]) && same (q[4], q[2]); }

// The outline 0-1-2-5 must alternate horizontal and vertical edges, so rotated or sheared quads
// are left as plain triangles.
bool isAxisAligned (const Vertex* q)
{
    return q[0].p.y == q[1].p.y && q[1].p.x == q[2].p.x && q[2].p.y == q[5].p.y && q[5].p.x == q[0].p.x;
}

// Corner 0 gives x, y and the top-left texture coordinates and colour, and corner 2 gives the
// opposite ones; w and h are signed differences between the two.
DecodedQuad quadFrom (const Vertex* q, const PrimitiveInfo& info)
{
    DecodedQuad d;
    static_cast<PrimitiveInfo&> (d) = info;
    d.x = q[0].p.x;
    d.y = q[0].p.y;
    d.w = q[2].p.x - q[0].p.x;
    d.h = q[2].p.y - q[0].p.y;
    d.uLeft = q[0].u;
    d.vTop = q[0].v;
    d.uRight = q[2].u;
    d.vBottom = q[2].v;
    d.colour = q[0].c;
    d.colourEnd = q[2].c;
    return d;
}

// A polyline segment: (A+, A-, B+) and (A-, B-, B+).
bool isSegment (const Vertex* q) { return same (q[3], q[1]) && same (q[5], q[2]); }

// bRight comes from q[4], the B- vertex that appears only in the second triangle.
DecodedSegment segmentFrom (const Vertex* q, const PrimitiveInfo& info)
{
    DecodedSegment s;
    static_cast<PrimitiveInfo&> (s) = info;
    s.aLeft = q[0].p;
    s.aRight = q[1].p;
    s.bLeft = q[2].p;
    s.bRight = q[4].p;
    s.a = midpoint (q[0].p, q[1].p);
    s.b = midpoint (q[2].p, q[4].p);
    s.colourA = q[0].c;
    s.colourB = q[2].c;
    s.feather = q[0].feather;

    // Half width across the segment at A (the miter only lengthens the offset along its bisector).
    const float dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
    const float length = std::hypot (dx, dy);
    // Perpendicular distance of corner A+ from the centre line. For example, A (0,0), B (10,0) and
    // A+ (0,3) give |(0*0 - 3*10) / 10| = 3, so width is 2 * (3 - 0.75) = 4.5. If the ends
    // coincide, it falls back to half the corner distance.
    float half = distance (q[0].p, q[1].p) * 0.5f;
    if (length > 1e-6f)
        half = std::fabs (((q[0].p.x - s.a.x) * dy - (q[0].p.y - s.a.y) * dx) / length);
    s.width = 2.0f * (half - 0.75f);
    return s;
}

// Radius is half the diagonal's x-extent less the 0.75 fringe, so corners at x 0 and 20 give 9.25;
// the y-extent is never read.
DecodedDisc discFrom (const Vertex* q, const PrimitiveInfo& info)
{
    DecodedDisc d;
    static_cast<PrimitiveInfo&> (d) = info;
    d.centre = midpoint (q[0].p, q[2].p);
    d.radius = (q[2].p.x - q[0].p.x) * 0.5f - 0.75f;
    d.colour = q[0].c;
    d.feather = q[0].feather;
    return d;
}

// The first point replaces the placeholder zeros, so an empty box never pulls the bounds toward
// the origin.
void include (Bounds& b, Point p)
{
    if (b.empty)
    {
        b = { p.x, p.y, p.x, p.y, false };
        return;
    }
    b.minX = std::min (b.minX, p.x);
    b.minY = std::min (b.minY, p.y);
    b.maxX = std::max (b.maxX, p.x);
    b.maxY = std::max (b.maxY, p.y);
}
} // namespace

int DecodedBatch::trianglesWithMode (int mode) const
{
    return (int) std::count_if (triangles.begin(), triangles.end(), [mode] (const auto& t) { return t.mode == mode; });
}

int DecodedBatch::trianglesWithBlend (bool additive) const
{
    return (int) std::count_if (triangles.begin(), triangles.end(),
                                [additive] (const auto& t) { return t.additive == additive; });
}

DecodedBatch decodeBatch (const std::vector<float>& stream, const std::vector<DrawCommand>& commands)
{
    DecodedBatch out;
    out.commandCount = (int) commands.size();
    // Counts whole vertices only: a trailing partial vertex is ignored, and commands are clipped
    // to this count below.
    out.vertexCount = (int) (stream.size() / GlBatch::floatsPerVertex);
    for (float f : stream)
        out.allFinite = out.allFinite && std::isfinite (f);

    for (size_t ci = 0; ci < commands.size(); ++ci)
    {
        const DrawCommand& command = commands[ci];
        const PrimitiveInfo info { command.mode, command.additive != 0, command.texture, (int) ci };
        // firstFloat and floatCount are in floats and are truncated to whole vertices; vertices
        // past the stream end are dropped, never read.
        const int first = command.firstFloat / GlBatch::floatsPerVertex;
        const int count = command.floatCount / GlBatch::floatsPerVertex;
        std::vector<Vertex> vs;
        for (int i = 0; i < count && first + i < out.vertexCount; ++i)
            vs.push_back (vertexAt (stream, first + i));

        // First pass: lists every whole triangle of the command, including those later recognised
        // as primitives, and drops one or two leftover vertices. Bounds cover all of them.
        for (size_t i = 0; i + 3 <= vs.size(); i += 3)
        {
            DecodedTriangle t;
            static_cast<PrimitiveInfo&> (t) = info;
            for (int k = 0; k < 3; ++k)
            {
                t.p[k] = vs[i + (size_t) k].p;
                t.colour[k] = vs[i + (size_t) k].c;
                t.u[k] = vs[i + (size_t) k].u;
                t.v[k] = vs[i + (size_t) k].v;
                t.feather[k] = vs[i + (size_t) k].feather;
                include (out.bounds, t.p[k]);
            }
            out.triangles.push_back (t);
        }

        // Primitives are six vertices each; anything that does not match the
        // pattern of its mode is left as plain triangles.
        size_t i = 0;
        while (i + 3 <= vs.size())
        {
            const Vertex* q = vs.data() + i;
            const bool six = i + 6 <= vs.size();
            bool matched = false;
            if (six)
            {
                switch (command.mode)
                {
                    case lineEdgeMode:
                        if ((matched = isSegment (q)))
                            out.segments.push_back (segmentFrom (q, info));
                        break;
                    case discEdgeMode:
                        if ((matched = isDiagonalQuad (q)))
                            out.discs.push_back (discFrom (q, info));
                        break;
                    case flatMode:
                        if ((matched = isDiagonalQuad (q) && isAxisAligned (q)))
                            out.rects.push_back (quadFrom (q, info));
                        break;
                    case textMaskMode:
                        if ((matched = isDiagonalQuad (q)))
                            out.textQuads.push_back (quadFrom (q, info));
                        break;
                    case texturedMode:
                        if ((matched = isDiagonalQuad (q)))
                            out.texturedQuads.push_back (quadFrom (q, info));
                        break;
                    default:
                        break;
                }
            }

            // A failed match skips one triangle and tries again, so a stray triangle does not
            // misalign the six-vertex groups after it.
            i += matched ? 6 : 3;
        }
    }
    return out;
}

DecodedBatch decodeBatch (const GlBatch& batch)
{
    return decodeBatch (batch.vertices, batch.commands);
}

BatchCapture::BatchCapture (GlBatch& b) : batch (b)
{
    // Offsets are in floats. With 90 floats already captured, a flushed command at firstFloat 0 is
    // stored at 90, so it indexes the concatenated stream.
    batch.flushHook = [this] (const std::vector<float>& v, const std::vector<DrawCommand>& c)
    {
        const int offset = (int) vertices.size();
        vertices.insert (vertices.end(), v.begin(), v.end());
        for (DrawCommand command : c)
        {
            command.firstFloat += offset;
            commands.push_back (command);
        }
        ++flushes;
    };
}

BatchCapture::~BatchCapture()
{
    // Clears the hook that captures this object, so the batch cannot call into a destroyed
    // capture.
    batch.flushHook = nullptr;
}

void BatchCapture::clear()
{
    vertices.clear();
    commands.clear();
    flushes = 0;
}

DecodedBatch BatchCapture::decode()
{
    // Flushes first so that drawing still queued in the batch reaches the hook and is decoded too.
    batch.flush();
    return decodeBatch (vertices, commands);
}

} // namespace kavo::test
