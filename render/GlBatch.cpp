/*
 * Turns drawing calls (rectangles, anti-aliased discs, stroked polylines and circles, areas filled
 * down to a baseline, textured quads and atlas text) into triangles appended to one float stream
 * of nine floats per vertex, grouped into draw commands. Each primitive first calls beginCommand,
 * which keeps extending the last command while mode, texture and additive flag match and otherwise
 * opens a new one, flushing first once the stream has passed the threshold. pushVertex then
 * appends to that last command. The edge modes put a signed coordinate in (u, v) and a feather
 * fraction beside it, so the fragment program can fade the outer rim.
 */
#include "render/GlBatch.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

GlBatch::GlBatch()
{
    // The glyph tables keep their font heights even before an atlas exists, so
    // text measures (with zero advances) instead of dividing by zero.
    for (int f : { monoFont, sansFont })
        textAtlas.fonts[f].height = atlasFontHeights[f];
}

GlBatch::~GlBatch() = default;

// Setting lastMode to -1 forces the next beginCommand to open a fresh command, and additive
// returns to 0 so every frame starts with normal blending.
void GlBatch::resetQueue (int w, int h)
{
    width = w;
    height = h;
    vertices.clear();
    commands.clear();
    additive = 0;
    lastMode = -1;
}

// Clearing lastMode when the flag changes makes the next primitive open a new command, so geometry
// drawn before and after the change never shares one blend function.
void GlBatch::setAdditive (bool shouldAdd)
{
    const int a = shouldAdd ? 1 : 0;
    if (a != additive)
    {
        additive = a;
        lastMode = -1;
    }
}

void GlBatch::beginCommand (int mode, GLuint texture)
{
    // The open command is reused only when mode, texture and blend flag all match. The empty check
    // covers the state after a flush or reset, where back() would have nothing to read.
    if (mode == lastMode && (int) texture == lastTexture && ! commands.empty()
        && commands.back().additive == additive)
        return;

    // The flush happens before the new command is pushed, so that command starts at float 0 of the
    // emptied stream. A command that is already open can still grow past the threshold.
    if (vertices.size() > (size_t) flushThresholdFloats)
        flush();

    DrawCommand command;
    command.mode = mode;
    command.additive = additive;
    command.texture = texture;
    // firstFloat counts floats, not vertices; drawQueue divides it by floatsPerVertex to get the
    // first vertex.
    command.firstFloat = (int) vertices.size();
    command.floatCount = 0;
    commands.push_back (command);
    lastMode = mode;
    lastTexture = (int) texture;
}

void GlBatch::pushVertex (float x, float y, float r, float g, float b, float a, float u, float v, float feather)
{
    // Release builds drop the assert, so this check discards the vertex instead of touching back()
    // on an empty list.
    jassert (! commands.empty());  // a primitive opens its command first
    if (commands.empty())
        return;

    const float vertex[floatsPerVertex] = { x, y, r, g, b, a, u, v, feather };
    vertices.insert (vertices.end(), vertex, vertex + floatsPerVertex);
    commands.back().floatCount += floatsPerVertex;
}

void GlBatch::pushRect (float left, float top, float right, float bottom, const Rgb& c, float alpha,
                        float uLeft, float vTop, float uRight, float vBottom, float feather)
{
    // Two triangles, (left-top, right-top, right-bottom) and (left-top, right-bottom,
    // left-bottom), share the diagonal. There is no index buffer, so the shared corners are
    // written twice.
    pushVertex (left, top, c.r, c.g, c.b, alpha, uLeft, vTop, feather);
    pushVertex (right, top, c.r, c.g, c.b, alpha, uRight, vTop, feather);
    pushVertex (right, bottom, c.r, c.g, c.b, alpha, uRight, vBottom, feather);
    pushVertex (left, top, c.r, c.g, c.b, alpha, uLeft, vTop, feather);
    pushVertex (right, bottom, c.r, c.g, c.b, alpha, uRight, vBottom, feather);
    pushVertex (left, bottom, c.r, c.g, c.b, alpha, uLeft, vBottom, feather);
}

void GlBatch::fillRect (float x, float y, float w, float h, const Rgb& c, float alpha)
{
    beginCommand (flatMode, 0);
    pushRect (x, y, x + w, y + h, c, alpha, 0, 0, 0, 0, 0);
}

void GlBatch::fillDisc (float cx, float cy, float r, const Rgb& c, float alpha)
{
    // The anti-aliased fringe lies outside the nominal radius and fades over 1.5 pixels.
    const float R = r + 0.75f;
    // Example: r = 4 gives R = 4.75 and feather = 1.5 / 4.75 ≈ 0.316. Below R ≈ 1.58 the 0.95 cap
    // takes over, leaving a small fully opaque centre.
    const float feather = std::min (1.5f / R, 0.95f);
    beginCommand (discEdgeMode, 0);
    // (u, v) runs from -1 to 1 across the square, so |(u, v)| = 1 at distance R from the centre,
    // where the discEdgeMode fade ends.
    pushRect (cx - R, cy - R, cx + R, cy + R, c, alpha, -1, -1, 1, 1, feather);
}

// Gives the offset direction at point i, scaled so that multiplying it by the half width puts the
// stroke edge on the miter. Closed paths wrap indices (the double modulo maps i - 1 = -1 to n -
// 1); open paths clamp them. At an open end the missing segment copies the existing one, so the
// end normal stands square to its only segment.
void GlBatch::miterAt (const float* p, int n, int i, bool closed, float& nx, float& ny) const
{
    int previous, current, next;
    if (closed)
    {
        previous = ((i - 1) % n + n) % n;
        current = (i % n + n) % n;
        next = ((i + 1) % n + n) % n;
    }
    else
    {
        previous = std::clamp (i - 1, 0, n - 1);
        current = std::clamp (i, 0, n - 1);
        next = std::clamp (i + 1, 0, n - 1);
    }

    float d1x = p[current * 2] - p[previous * 2];
    float d1y = p[current * 2 + 1] - p[previous * 2 + 1];
    float d2x = p[next * 2] - p[current * 2];
    float d2y = p[next * 2 + 1] - p[current * 2 + 1];

    if (! closed)
    {
        if (i == 0)
        {
            d1x = d2x;
            d1y = d2y;
        }
        if (i == n - 1)
        {
            d2x = d1x;
            d2y = d1y;
        }
    }

    // The 1e-6 keeps a repeated point (a zero-length segment) from dividing by zero; that
    // segment's normal comes out as (0, 0).
    const float l1 = std::sqrt (d1x * d1x + d1y * d1y) + 1e-6f;
    const float l2 = std::sqrt (d2x * d2x + d2y * d2y) + 1e-6f;
    // Left-hand normals (-dy, dx) of the two unit directions.
    const float e1x = -d1y / l1, e1y = d1x / l1;
    const float e2x = -d2y / l2, e2y = d2x / l2;

    const float sx = e1x + e2x, sy = e1y + e2y;
    const float sl = std::sqrt (sx * sx + sy * sy);
    if (sl < 1e-4f)
    {
        // The path turns back on itself: keep the incoming normal, no spike.
        nx = e1x;
        ny = e1y;
        return;
    }

    // Miter along the bisector, its length limited to twice the half width.
    const float mx = sx / sl, my = sy / sl;
    // The offset is divided by the cosine between the bisector and the incoming normal. Example: a
    // right-angle turn has cosine ≈ 0.707, which gives scale ≈ 1.414.
    const float scale = 1.0f / std::max (mx * e1x + my * e1y, 0.5f);
    nx = mx * scale;
    ny = my * scale;
}

// Strokes n points, with one RGBA colour per point in colours, as a ribbon of two triangles per
// segment. Each segment starts from the previous segment's end normal, so joins share their edge
// points. half adds 0.75 pixels of fringe, and v = +1 / -1 marks the two edges for lineEdgeMode.
// Example: width 2 gives half = 1.75 and feather = 1.5 / 3.5 ≈ 0.43.
void GlBatch::polyline (const float* points, const float* colours, int n, float strokeWidth, bool closed)
{
    if (n < 2)
        return;

    const float half = strokeWidth * 0.5f + 0.75f;
    const float feather = std::min (1.5f / (2.0f * half), 0.95f);
    beginCommand (lineEdgeMode, 0);

    // A closed path has n segments; the last one runs from point n - 1 back to point 0.
    const int segments = closed ? n : n - 1;
    float nax, nay;
    miterAt (points, n, 0, closed, nax, nay);

    for (int k = 1; k <= segments; ++k)
    {
        const int a = k - 1;
        const int b = closed ? k % n : k;
        float nbx, nby;
        miterAt (points, n, k, closed, nbx, nby);

        const float ax = points[a * 2], ay = points[a * 2 + 1];
        const float bx = points[b * 2], by = points[b * 2 + 1];
        // The end colour uses k % n, so the closing segment ends in point 0's colour.
        const float* ca = colours + (a % n) * 4;
        const float* cb = colours + (k % n) * 4;

        const float aox = nax * half, aoy = nay * half;
        const float box = nbx * half, boy = nby * half;

        pushVertex (ax + aox, ay + aoy, ca[0], ca[1], ca[2], ca[3], 0, 1, feather);
        pushVertex (ax - aox, ay - aoy, ca[0], ca[1], ca[2], ca[3], 0, -1, feather);
        pushVertex (bx + box, by + boy, cb[0], cb[1], cb[2], cb[3], 0, 1, feather);
        pushVertex (ax - aox, ay - aoy, ca[0], ca[1], ca[2], ca[3], 0, -1, feather);
        pushVertex (bx - box, by - boy, cb[0], cb[1], cb[2], cb[3], 0, -1, feather);
        pushVertex (bx + box, by + boy, cb[0], cb[1], cb[2], cb[3], 0, 1, feather);

        nax = nbx;
        nay = nby;
    }
}

// Writes the one colour for all n points into colourScratch and strokes through polyline. The
// scratch vector only grows, so repeated calls reuse its storage.
void GlBatch::polylineSolid (const float* points, int n, float strokeWidth, const Rgb& c, float alpha, bool closed)
{
    if (n < 2)
        return;

    const size_t needed = (size_t) n * 4;
    if (colourScratch.size() < needed)
        colourScratch.resize (needed);

    for (size_t i = 0; i < needed; i += 4)
    {
        colourScratch[i] = c.r;
        colourScratch[i + 1] = c.g;
        colourScratch[i + 2] = c.b;
        colourScratch[i + 3] = alpha;
    }

    polyline (points, colourScratch.data(), n, strokeWidth, closed);
}

// Samples the circle evenly (6.2831855 is 2π as a float) into pathScratch and strokes the samples
// as a closed path. pathScratch and colourScratch are separate vectors, so filling the colours
// leaves the points untouched.
void GlBatch::strokeCircle (float cx, float cy, float r, float strokeWidth, const Rgb& c, float alpha, int segments)
{
    if (segments < 2)
        return;

    const size_t needed = (size_t) segments * 2;
    if (pathScratch.size() < needed)
        pathScratch.resize (needed);

    for (int k = 0; k < segments; ++k)
    {
        const float a = (float) k / (float) segments * 6.2831855f;
        pathScratch[(size_t) k * 2] = cx + r * std::cos (a);
        pathScratch[(size_t) k * 2 + 1] = cy + r * std::sin (a);
    }

    polylineSolid (pathScratch.data(), segments, strokeWidth, c, alpha, true);
}

// For each pair of neighbouring points this emits a quad reaching from the curve to baseY, as two
// triangles. Alpha is interpolated from alphaAtCurve at the curve to alphaAtBase at the baseline,
// so n points give n - 1 gradient quads.
void GlBatch::fillToBaseline (const float* p, int n, float baseY, const Rgb& c, float alphaAtCurve, float alphaAtBase)
{
    if (n < 2)
        return;

    beginCommand (flatMode, 0);
    for (int i = 0; i + 1 < n; ++i)
    {
        const float x0 = p[i * 2], y0 = p[i * 2 + 1];
        const float x1 = p[i * 2 + 2], y1 = p[i * 2 + 3];
        pushVertex (x0, y0, c.r, c.g, c.b, alphaAtCurve, 0, 0, 0);
        pushVertex (x1, y1, c.r, c.g, c.b, alphaAtCurve, 0, 0, 0);
        pushVertex (x1, baseY, c.r, c.g, c.b, alphaAtBase, 0, 0, 0);
        pushVertex (x0, y0, c.r, c.g, c.b, alphaAtCurve, 0, 0, 0);
        pushVertex (x1, baseY, c.r, c.g, c.b, alphaAtBase, 0, 0, 0);
        pushVertex (x0, baseY, c.r, c.g, c.b, alphaAtBase, 0, 0, 0);
    }
}

// The texture is part of what beginCommand compares, so quads on different textures always land in
// different commands.
void GlBatch::texturedQuad (GLuint texture, float x, float y, float w, float h,
                            float uLeft, float vTop, float uRight, float vBottom, const Rgb& c, float alpha)
{
    beginCommand (texturedMode, texture);
    pushRect (x, y, x + w, y + h, c, alpha, uLeft, vTop, uRight, vBottom, 0);
}

namespace
{
// Glyph slot of a text byte: anything outside 32..126 shows as a question mark.
int glyphIndex (unsigned char byte) noexcept
{
    // Example: 'A' (65) maps to slot 33, and byte 200 maps to slot 31, the slot of '?'.
    return (byte < 32 || byte > 126) ? ('?' - 32) : (byte - 32);
}

const AtlasFont& atlasFont (const TextAtlas& atlas, int font) noexcept
{
    // Any font number other than sansFont falls back to monoFont.
    return atlas.fonts[font == sansFont ? sansFont : monoFont];
}

float fontScale (const AtlasFont& f, float size) noexcept
{
    // Converts atlas pixels to the requested size. A zero height gives 0, so every glyph then
    // measures as tracking alone.
    return f.height > 0.0f ? size / f.height : 0.0f;
}
} // namespace

// Sums each glyph's scaled advance plus tracking, including tracking after the last glyph.
// Example: three glyphs of advance 10 at scale 0.5 with tracking 1 give 3 × (5 + 1) = 18.
float GlBatch::textWidth (const char* text, float size, int font, float tracking) const
{
    if (text == nullptr)
        return 0.0f;

    const AtlasFont& f = atlasFont (textAtlas, font);
    const float scale = fontScale (f, size);
    float w = 0.0f;
    for (auto* s = reinterpret_cast<const unsigned char*> (text); *s != 0; ++s)
        w += scale * f.glyphs[glyphIndex (*s)].advance + tracking;
    return w;
}

// Measures the text first, shifts x for centre or right alignment, then places each glyph cell
// downward from y, so y is the top of the cells. inset moves a cell left of the pen position.
// Returns the measured width, or 0 for null or empty text.
float GlBatch::drawText (const char* text, float x, float y, float size, const Rgb& c, float alpha,
                         int align, int font, float tracking)
{
    if (text == nullptr || *text == 0)
        return 0.0f;

    const AtlasFont& f = atlasFont (textAtlas, font);
    const float scale = fontScale (f, size);
    const float w = textWidth (text, size, font, tracking);

    if (align == alignCentre)
        x -= w * 0.5f;
    else if (align == alignRight)
        x -= w;

    // All glyphs of one call share a single textMaskMode command on the atlas texture.
    beginCommand (textMaskMode, atlasTexture);
    for (auto* s = reinterpret_cast<const unsigned char*> (text); *s != 0; ++s)
    {
        const AtlasGlyph& g = f.glyphs[glyphIndex (*s)];
        const float left = x - scale * g.inset;
        const float right = left + scale * g.cellWidth;
        const float bottom = y + scale * g.cellHeight;
        pushRect (left, y, right, bottom, c, alpha, g.uLeft, g.vTop, g.uRight, g.vBottom, 0);
        x += scale * g.advance + tracking;
    }
    return w;
}

} // namespace kavo
