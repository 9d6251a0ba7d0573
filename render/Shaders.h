#pragma once

// GLSL sources of the renderer, in the 1.10 dialect (attribute, varying,
// gl_FragColor, texture2D, no #version line) so that JUCE's translation to
// #version 150 works on compatibility and core profiles alike. Identifiers must
// not contain the words the translation replaces ("attribute", "varying").

namespace kavo::shaders
{

// Pixels (origin top-left, y down) to clip space; colour, edge coordinate,
// feather and mode (BatchMode, the same at every vertex of a command) pass
// through. The mode comes with the vertices rather than as a uniform because a
// uniform changed between draw calls made Mesa's software rasteriser slow to a
// crawl: a tile of 96 short coloured trails with a dot each took 20 to 30 ms a
// frame with the mode as a uniform and under 3 ms with it per vertex.
inline constexpr const char* batchVertex = R"(
attribute vec2 aPos;
attribute vec4 aCol;
attribute vec2 aUv;
attribute float aF;
attribute float aMode;
uniform vec2 uSize;
varying vec4 vCol;
varying vec2 vUv;
varying float vF;
varying float vMode;
void main()
{
    vCol = aCol;
    vUv = aUv;
    vF = aF;
    vMode = aMode;
    gl_Position = vec4 (aPos.x / uSize.x * 2.0 - 1.0, 1.0 - aPos.y / uSize.y * 2.0, 0.0, 1.0);
}
)";

// Straight-alpha vertex colour shaped by the mode, written premultiplied. The
// mode is a whole number, compared with margins in case interpolation of a
// constant is not exact. The feather is kept above zero: smoothstep with equal
// edges is undefined. Built twice: with withTextures defined first for every
// mode, and without it for the modes that read no texture (flat, lineEdge,
// discEdge), which then skip the texture read the software rasteriser would
// otherwise make for every fragment.
inline constexpr const char* batchFragment = R"(
varying vec4 vCol;
varying vec2 vUv;
varying float vF;
varying float vMode;
#ifdef withTextures
uniform sampler2D uTex;
#endif
void main()
{
    vec4 c = vCol;
    float f = max (vF, 0.0001);
    if (vMode > 0.5 && vMode < 1.5)
        c.a *= 1.0 - smoothstep (1.0 - f, 1.0, abs (vUv.y));
    else if (vMode > 1.5 && vMode < 2.5)
        c.a *= 1.0 - smoothstep (1.0 - f, 1.0, length (vUv));
#ifdef withTextures
    else if (vMode > 2.5 && vMode < 3.5)
        c.a *= texture2D (uTex, vUv).a;
    else if (vMode > 3.5)
        c *= texture2D (uTex, vUv);
#endif
    gl_FragColor = vec4 (c.rgb * c.a, c.a);
}
)";

// Fullscreen quad in clip space; vUv runs 0..1 with the origin bottom-left.
inline constexpr const char* quadVertex = R"(
attribute vec2 aP;
varying vec2 vUv;
void main()
{
    vUv = aP * 0.5 + 0.5;
    gl_Position = vec4 (aP, 0.0, 1.0);
}
)";

// Bright pass on the premultiplied scene colour.
inline constexpr const char* thresholdFragment = R"(
varying vec2 vUv;
uniform sampler2D uTex;
uniform float uThresh;
void main()
{
    vec3 o = max (texture2D (uTex, vUv).rgb - vec3 (uThresh), vec3 (0.0));
    gl_FragColor = vec4 (o, 1.0);
}
)";

// One direction of a separable Gaussian: five linear-filtered taps stand for nine texels.
inline constexpr const char* blurFragment = R"(
varying vec2 vUv;
uniform sampler2D uTex;
uniform vec2 uDir;
void main()
{
    vec4 s = texture2D (uTex, vUv) * 0.2270270;
    s += (texture2D (uTex, vUv + 1.3846154 * uDir) + texture2D (uTex, vUv - 1.3846154 * uDir)) * 0.3162162;
    s += (texture2D (uTex, vUv + 3.2307692 * uDir) + texture2D (uTex, vUv - 3.2307692 * uDir)) * 0.0702703;
    gl_FragColor = s;
}
)";

// The twinkling star field of the composite: square cells of 1/70 of the
// target's height, about one in forty holding a star at a hashed place. Shared
// by the composite and the star pass, so both compute the same light.
inline constexpr const char* starFunctions = R"(
uniform float uTime;
uniform float uStars;
uniform float uAspect;
float hash (vec2 v)
{
    return fract (sin (v.x * 127.1 + v.y * 311.7) * 43758.5453);
}
vec3 starLight (vec2 p)
{
    vec2 g = vec2 (p.x * uAspect, p.y) * 70.0;
    vec2 id = floor (g);
    float h = hash (id);
    vec3 light = vec3 (0.0);
    if (h > 0.975)
    {
        vec2 f = fract (g) - vec2 (hash (id + 3.1), hash (id + 7.7));
        float d = length (f);
        float tw = 0.55 + 0.45 * sin (uTime * (0.7 + 4.0 * h) + 60.0 * h);
        light = vec3 (0.85, 0.88, 1.0) * (1.0 - smoothstep (0.0, 0.045, d)) * tw * 0.7 * uStars;
    }
    return light;
}
)";

// Scene over the vignetted background, plus the bloom weighted by uGlow. Built
// with withStars defined (after starFunctions) for the whole picture, and
// without for the composite that leaves the stars to the star pass.
inline constexpr const char* compositeFragment = R"(
varying vec2 vUv;
uniform sampler2D uScene;
uniform sampler2D uBloom;
uniform vec3 uBg;
uniform float uGlow;
void main()
{
    vec4 s = texture2D (uScene, vUv);
    vec3 b = texture2D (uBloom, vUv).rgb;
    vec2 q = vUv - 0.5;
    vec3 bg = uBg * (1.0 - 0.55 * (q.x * q.x + q.y * q.y));
#ifdef withStars
    if (uStars > 0.0)
        bg += starLight (vUv);
#endif
    gl_FragColor = vec4 (bg * (1.0 - s.a) + s.rgb + b * uGlow, 1.0);
}
)";

// Marks the star cells: drawn into a target of one pixel per cell, it writes 1
// where the cell at the pixel's column and row holds a star (after starFunctions).
inline constexpr const char* starCellFragment = R"(
void main()
{
    gl_FragColor = vec4 (hash (floor (gl_FragCoord.xy)) > 0.975 ? 1.0 : 0.0);
}
)";

// Quads over the star cells: aP in target pixels (origin bottom-left), aCell the
// cell's column and row; vUv is the composite's texture coordinate there.
inline constexpr const char* starVertex = R"(
attribute vec2 aP;
attribute vec2 aCell;
uniform vec2 uSize;
varying vec2 vUv;
varying vec2 vCell;
void main()
{
    vUv = aP / uSize;
    vCell = aCell;
    gl_Position = vec4 (vUv * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The star light the composite would add under the scene's coverage, for the
// pixels of a quad's own cell (quads reach a pixel beyond their cell so that
// no pixel falls between two), added onto the composited picture.
inline constexpr const char* starFragment = R"(
varying vec2 vUv;
varying vec2 vCell;
uniform sampler2D uScene;
void main()
{
    vec2 id = floor (vec2 (vUv.x * uAspect, vUv.y) * 70.0);
    vec3 light = vec3 (0.0);
    if (abs (id.x - vCell.x) < 0.5 && abs (id.y - vCell.y) < 0.5)
        light = starLight (vUv) * (1.0 - texture2D (uScene, vUv).a);
    gl_FragColor = vec4 (light, 0.0);
}
)";

} // namespace kavo::shaders
