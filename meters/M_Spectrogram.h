#pragma once

#include "meters/MBase.h"

#include <juce_opengl/juce_opengl.h>

#include <cstdint>
#include <vector>

namespace kavo
{

struct Palette;

// Id 105: a scrolling time-frequency image. Every 1/30 s of (speed-scaled) frame
// time one column of the display spectrum is written into a 512 x 192 texture
// of its own, used as a ring; the image shows the oldest column on the left,
// low frequencies at the bottom. The texture is made on the first draw in a
// context and deleted by releaseGL on the GL thread.
class M_Spectrogram : public MBase
{
public:
    static constexpr int columns = 512;
    static constexpr int rows = 192;
    static constexpr int columnBytes = rows * 4;
    static constexpr double columnSeconds = 1.0 / 30.0;

    void draw (const DrawContext& ctx) override;
    void releaseGL (GlBatch& batch) override;

    GLuint texture = 0;
    int column = 0;                 // next column to write, 0..511
    double timeAccumulator = 0.0;   // seconds not yet turned into columns
    std::vector<uint8_t> pixels;    // one column: 192 RGBA pixels, row 0 the lowest frequency
};

// Whole columns due after adding dt seconds to accumulator, which keeps the
// remainder. Summed in double so that 0.1 s gives the three columns it holds; a
// step that is not a positive number adds nothing, and a stalled frame writes at
// most one image width (a longer stall would only overwrite those columns again).
int spectrogramColumnsDue (double& accumulator, float dt) noexcept;

// The RGBA bytes of one column (M_Spectrogram::columnBytes) for the frame's raw
// display spectrum: 4.5 dB per octave tilt about 1 kHz, -78 to 0 dB mapped to
// dark palette start, palette start, palette end.
void spectrogramColumn (const FeatureAnalyser& features, const Palette& palette, uint8_t* rgba) noexcept;

// GL side (M_SpectrogramGl.cpp), on the OpenGL thread with a current context.
// A zeroed (transparent) image texture, or 0 when GL made none.
GLuint createSpectrogramTexture();
// Writes the same column bytes into count consecutive columns from firstColumn
// (wrapping at the image width).
void uploadSpectrogramColumns (GLuint texture, int firstColumn, int count, const uint8_t* rgba);

} // namespace kavo
