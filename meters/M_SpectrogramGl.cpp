// The GL side of the spectrogram: its texture's creation, column uploads and
// release. Everything here runs on the OpenGL thread.

#include "meters/M_Spectrogram.h"

namespace kavo
{

using namespace juce::gl;

GLuint createSpectrogramTexture()
{
    GLuint texture = 0;
    glGenTextures (1, &texture);
    if (texture == 0)
        return 0;

    // Linear filtering; repeating in s so the ring's seam blends like any other
    // pair of neighbouring columns.
    const std::vector<uint8_t> zeros ((size_t) M_Spectrogram::columns * (size_t) M_Spectrogram::columnBytes, 0);
    glBindTexture (GL_TEXTURE_2D, texture);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA, M_Spectrogram::columns, M_Spectrogram::rows, 0, GL_RGBA,
                  GL_UNSIGNED_BYTE, zeros.data());
    glBindTexture (GL_TEXTURE_2D, 0);
    return texture;
}

void uploadSpectrogramColumns (GLuint texture, int firstColumn, int count, const uint8_t* rgba)
{
    glBindTexture (GL_TEXTURE_2D, texture);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    for (int k = 0; k < count; ++k)
        glTexSubImage2D (GL_TEXTURE_2D, 0, (firstColumn + k) % M_Spectrogram::columns, 0, 1, M_Spectrogram::rows,
                         GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // The batch binds what each of its commands needs; leave nothing bound.
    glBindTexture (GL_TEXTURE_2D, 0);
}

void M_Spectrogram::releaseGL (GlBatch&)
{
    if (texture != 0)
        glDeleteTextures (1, &texture);
    texture = 0;
}

} // namespace kavo
