// The GL side of GlBatch: programs, vertex buffer, atlas upload, framebuffers,
// flush, bloom and composite. Everything here runs on the OpenGL thread.

#include "render/GlBatch.h"
#include "render/Shaders.h"
#include "render/StarCells.h"

#include <algorithm>

namespace kavo
{

using namespace juce::gl;

namespace
{
// Byte distance between consecutive vertex records: nine floats.
constexpr GLsizei vertexStride = GlBatch::floatsPerVertex * (GLsizei) sizeof (float);

// When the buffer is missing or invalid, the current binding is left unchanged.
void bindFramebuffer (const juce::OpenGLFrameBuffer* buffer)
{
    if (buffer != nullptr && buffer->isValid())
        glBindFramebuffer (GL_FRAMEBUFFER, buffer->getFrameBufferID());
}

bool isUsable (const std::unique_ptr<juce::OpenGLFrameBuffer>& buffer)
{
    return buffer != nullptr && buffer->isValid();
}

// An attribute the compiler removed reports -1 and is left alone.
void enableAttribute (GLint location, GLint size, size_t offsetFloats)
{
    if (location < 0)
        return;
    glEnableVertexAttribArray ((GLuint) location);
    glVertexAttribPointer ((GLuint) location, size, GL_FLOAT, GL_FALSE, vertexStride,
                           reinterpret_cast<const void*> (offsetFloats * sizeof (float)));
}

void disableAttribute (GLint location)
{
    if (location >= 0)
        glDisableVertexAttribArray ((GLuint) location);
}

// The batch programs share their attribute locations (bound before linking),
// so one vertex layout serves both.
const char* const batchAttributes[] = { "aPos", "aCol", "aUv", "aF", "aMode" };

// Only these two modes read a texel; all others can run on the untextured program.
bool samplesTexture (int mode) noexcept
{
    return mode == textMaskMode || mode == texturedMode;
}

// The target size is clamped to at least 1 on each side, and the sampler is set to unit 0. The
// program is left in use.
void setBatchUniforms (const GlBatch& batch, juce::OpenGLShaderProgram& program)
{
    program.use();
    program.setUniform ("uSize", (GLfloat) std::max (batch.width, 1), (GLfloat) std::max (batch.height, 1));
    program.setUniform ("uTex", (GLint) 0);
}

// Leaves the texture bound to the active unit.
void setFilter (GLuint texture, GLint filter)
{
    glBindTexture (GL_TEXTURE_2D, texture);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

// Uploads the whole queue into one buffer, the vertex records first and then one mode byte per
// vertex, and draws each command as a run of triangles. Program, blend function and texture change
// only where a command differs from the one before it. It ends with the attributes disabled, no
// array buffer bound and the normal alpha blend function.
void drawQueue (GlBatch& batch)
{
    juce::OpenGLShaderProgram* const untextured =
        batch.shortcuts.untexturedProgram ? batch.untexturedProgram.get() : nullptr;

    // Each vertex's mode (one byte) follows the vertex records in the buffer.
    const size_t vertexCount = batch.vertices.size() / GlBatch::floatsPerVertex;
    batch.vertexModes.resize (vertexCount);
    for (const auto& command : batch.commands)
    {
        // The min clamps keep a command's range inside vertexModes even if its counts reach past
        // the stream.
        const size_t first = std::min ((size_t) command.firstFloat / GlBatch::floatsPerVertex, vertexCount);
        const size_t count = std::min ((size_t) command.floatCount / GlBatch::floatsPerVertex, vertexCount - first);
        // The clamp makes the mode fit in one unsigned byte.
        std::fill_n (batch.vertexModes.begin() + (std::ptrdiff_t) first, count, (uint8_t) std::clamp (command.mode, 0, 255));
    }

    const auto floatBytes = (GLsizeiptr) (batch.vertices.size() * sizeof (float));
    glBindBuffer (GL_ARRAY_BUFFER, batch.vertexBuffer);
    // Allocating the full size with null data and then filling it in two parts leaves room for the
    // mode bytes after the floats.
    glBufferData (GL_ARRAY_BUFFER, floatBytes + (GLsizeiptr) vertexCount, nullptr, GL_STREAM_DRAW);
    glBufferSubData (GL_ARRAY_BUFFER, 0, floatBytes, batch.vertices.data());
    glBufferSubData (GL_ARRAY_BUFFER, floatBytes, (GLsizeiptr) vertexCount, batch.vertexModes.data());
    // Offsets count floats from the start of each record: position at 0, colour at 2, (u, v) at 6,
    // feather at 8.
    enableAttribute (batch.attribPos, 2, 0);
    enableAttribute (batch.attribCol, 4, 2);
    enableAttribute (batch.attribUv, 2, 6);
    enableAttribute (batch.attribF, 1, 8);
    // One unsigned byte per vertex with stride 1, starting right after the float records. Because
    // normalisation is off, the shader receives the mode as a plain value from 0 to 255.
    if (batch.attribMode >= 0)
    {
        glEnableVertexAttribArray ((GLuint) batch.attribMode);
        glVertexAttribPointer ((GLuint) batch.attribMode, 1, GL_UNSIGNED_BYTE, GL_FALSE, 1,
                               reinterpret_cast<const void*> ((size_t) floatBytes));
    }
    glActiveTexture (GL_TEXTURE0);

    // Uniforms stay with their program, so each is set once per flush and a
    // switch between the two programs is only a use().
    if (untextured != nullptr)
        setBatchUniforms (batch, *untextured);
    setBatchUniforms (batch, *batch.batchProgram);

    const DrawCommand* previous = nullptr;
    // current starts at batchProgram because setBatchUniforms ran on it last and left it in use.
    juce::OpenGLShaderProgram* current = batch.batchProgram.get();
    for (const auto& command : batch.commands)
    {
        auto* wanted = untextured != nullptr && ! samplesTexture (command.mode) ? untextured : batch.batchProgram.get();
        if (wanted != current)
        {
            wanted->use();
            current = wanted;
        }
        // The source is taken at full weight. Additive commands keep the destination whole; the
        // others scale it by 1 minus the source alpha.
        if (previous == nullptr || command.additive != previous->additive)
            glBlendFunc (GL_ONE, command.additive != 0 ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        if (previous == nullptr || command.texture != previous->texture)
            glBindTexture (GL_TEXTURE_2D, command.texture);
        // Empty commands still update blend and texture state but draw nothing.
        if (command.floatCount > 0)
            glDrawArrays (GL_TRIANGLES, command.firstFloat / GlBatch::floatsPerVertex,
                          command.floatCount / GlBatch::floatsPerVertex);
        previous = &command;
    }

    disableAttribute (batch.attribPos);
    disableAttribute (batch.attribCol);
    disableAttribute (batch.attribUv);
    disableAttribute (batch.attribF);
    disableAttribute (batch.attribMode);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    // Restores the blend function beginFrame sets, in case the last command was additive.
    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}
} // namespace

void GlBatch::setContext (juce::OpenGLContext* newContext)
{
    context = newContext;
}

// Returns null when there is no context, when a shader fails to compile or when linking fails.
// Both sources pass through JUCE's translation to GLSL 3. Each name in batchAttributes is bound to
// its own index before linking, which lets drawQueue use one vertex layout for both batch
// programs.
std::unique_ptr<juce::OpenGLShaderProgram> GlBatch::makeProgram (const juce::String& vertexSource,
                                                                 const juce::String& fragmentSource)
{
    if (context == nullptr)
        return nullptr;

    auto program = std::make_unique<juce::OpenGLShaderProgram> (*context);
    if (! program->addVertexShader (juce::OpenGLHelpers::translateVertexShaderToV3 (vertexSource))
        || ! program->addFragmentShader (juce::OpenGLHelpers::translateFragmentShaderToV3 (fragmentSource)))
        return nullptr;

    // Names a program does not use are ignored.
    for (GLuint i = 0; i < (GLuint) std::size (batchAttributes); ++i)
        glBindAttribLocation (program->getProgramID(), i, batchAttributes[i]);
    if (program->link())
        return program;

    return nullptr;
}

bool GlBatch::buildPrograms()
{
    // The define selects the textured variant; the same fragment source without it becomes
    // untexturedProgram.
    batchProgram = makeProgram (shaders::batchVertex, juce::String ("#define withTextures\n") + shaders::batchFragment);
    if (batchProgram == nullptr)
        return false;

    const GLuint id = batchProgram->getProgramID();
    // Locations are read back from the linked program. An attribute the program does not use gives
    // -1, which enableAttribute and disableAttribute skip.
    attribPos = glGetAttribLocation (id, "aPos");
    attribCol = glGetAttribLocation (id, "aCol");
    attribUv = glGetAttribLocation (id, "aUv");
    attribF = glGetAttribLocation (id, "aF");
    attribMode = glGetAttribLocation (id, "aMode");

    thresholdProgram = makeProgram (shaders::quadVertex, shaders::thresholdFragment);
    blurProgram = makeProgram (shaders::quadVertex, shaders::blurFragment);
    compositeProgram = makeProgram (shaders::quadVertex, juce::String ("#define withStars\n") + shaders::starFunctions
                                                              + shaders::compositeFragment);
    // The shortcut programs are built only when all the plain programs exist. Each of them may
    // still be null, and drawQueue and composite check before using them.
    const bool built = thresholdProgram != nullptr && blurProgram != nullptr && compositeProgram != nullptr;
    if (built)
        buildShortcutPrograms();
    return built;
}

void GlBatch::buildShortcutPrograms()
{
    untexturedProgram = makeProgram (shaders::batchVertex, shaders::batchFragment);
    starlessCompositeProgram = makeProgram (shaders::quadVertex, shaders::compositeFragment);
    starCellProgram = makeProgram (shaders::quadVertex, juce::String (shaders::starFunctions) + shaders::starCellFragment);
    starProgram = makeProgram (shaders::starVertex, juce::String (shaders::starFunctions) + shaders::starFragment);
    // Emptying the cached quads makes findStarQuads mark the cells again with the newly built
    // program.
    starCellQuads = {};
}

// The buffer is generated once; later calls keep the same name.
void GlBatch::createVertexBuffer()
{
    if (vertexBuffer == 0)
        glGenBuffers (1, &vertexBuffer);
}

// Deletes any earlier atlas texture first. Without a rasterised atlas, atlasTexture stays 0 and
// text commands bind texture 0.
void GlBatch::buildTextAtlas()
{
    if (atlasTexture != 0)
    {
        glDeleteTextures (1, &atlasTexture);
        atlasTexture = 0;
    }

    if (! textAtlas.isRasterised())
        return;

    // White texels carrying the glyph coverage in alpha, rows from the top.
    const int w = textAtlas.image.getWidth();
    const int h = textAtlas.image.getHeight();
    // Four bytes per texel. The bitmap lives in its own scope, so its read access ends before the
    // upload.
    std::vector<uint8_t> texels ((size_t) w * (size_t) h * 4);
    {
        const juce::Image::BitmapData bitmap (textAtlas.image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                auto* t = texels.data() + ((size_t) y * (size_t) w + (size_t) x) * 4;
                t[0] = t[1] = t[2] = 255;
                t[3] = bitmap.getPixelColour (x, y).getAlpha();
            }
        }
    }

    glGenTextures (1, &atlasTexture);
    glBindTexture (GL_TEXTURE_2D, atlasTexture);
    // Text is drawn at a tenth of the atlas size and less; sampled from the full
    // image alone, strokes a few atlas pixels wide fall between the samples and
    // vanish (a "+" read as "-"). Mipmap levels down to an eighth average them in;
    // the glyph cells' padding keeps neighbours out of those levels.
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The mipmap chain stops at level 3; glGenerateMipmap fills levels 1 to 3 from the uploaded
    // image.
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 3);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glGenerateMipmap (GL_TEXTURE_2D);
    glBindTexture (GL_TEXTURE_2D, 0);
}

// Recreates the three framebuffers when the size changes or the scene buffer is unusable, then
// binds the scene buffer, clears it to transparent black and sets normal blending. Without a
// context it only resets the queue. Bloom buffers are a quarter of each side, at least 4: for
// example, 1000 × 10 gives 250 × 4.
void GlBatch::beginFrame (int w, int h)
{
    // A minimised window or an empty tile must not make a zero-sized framebuffer.
    w = std::max (w, 1);
    h = std::max (h, 1);

    if (context != nullptr)
    {
        if (w != fbWidth || h != fbHeight || ! isUsable (sceneBuffer))
        {
            const int bloomW = std::max (w / 4, 4);
            const int bloomH = std::max (h / 4, 4);
            // Objects are created only when missing; initialise runs on all three, so existing
            // objects are reused at the new size.
            for (auto* buffer : { &sceneBuffer, &bloomA, &bloomB })
                if (*buffer == nullptr)
                    *buffer = std::make_unique<juce::OpenGLFrameBuffer>();
            sceneBuffer->initialise (*context, w, h);
            bloomA->initialise (*context, bloomW, bloomH);
            bloomB->initialise (*context, bloomW, bloomH);
            fbWidth = w;
            fbHeight = h;
            ++framebufferGeneration;
        }

        bindFramebuffer (sceneBuffer.get());
        glViewport (0, 0, w, h);
        glDisable (GL_SCISSOR_TEST);
        glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
        glClear (GL_COLOR_BUFFER_BIT);
        glEnable (GL_BLEND);
        glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDisable (GL_DEPTH_TEST);
    }

    // The queue gets the clamped size, so uSize never has a zero side.
    resetQueue (w, h);
}

// Without a hook, the queue is drawn only when the program and the vertex buffer exist. Either way
// it is emptied, and lastMode -1 makes the next primitive open a new command.
void GlBatch::flush()
{
    if (! vertices.empty())
    {
        if (flushHook)
            flushHook (vertices, commands);
        else if (batchProgram != nullptr && vertexBuffer != 0)
            drawQueue (*this);
    }

    vertices.clear();
    commands.clear();
    lastMode = -1;
}

void GlBatch::drawFullscreenQuad (juce::OpenGLShaderProgram& program)
{
    // Two triangles covering clip space from -1 to 1 on both axes.
    static const GLfloat corners[12] = { -1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1 };

    // drawQueue uploads its data again on every flush, so overwriting the shared buffer here does
    // not disturb queued geometry.
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) sizeof (corners), corners, GL_STREAM_DRAW);
    const GLint location = glGetAttribLocation (program.getProgramID(), "aP");
    if (location >= 0)
    {
        glEnableVertexAttribArray ((GLuint) location);
        glVertexAttribPointer ((GLuint) location, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glDrawArrays (GL_TRIANGLES, 0, 6);
        glDisableVertexAttribArray ((GLuint) location);
    }
    glBindBuffer (GL_ARRAY_BUFFER, 0);
}

// Flushes the queue. When bloom shows, it extracts the bright parts of the scene at quarter size
// and blurs them, then draws scene, bloom and stars into targetFramebuffer at the target size.
// Blending is off during these passes and turned back on at the end. Without the buffer or the
// plain programs it returns right after the flush.
void GlBatch::composite (const Palette& palette, float glow, float time, float stars,
                         GLuint targetFramebuffer, int targetWidth, int targetHeight)
{
    flush();
    glDisable (GL_SCISSOR_TEST);
    glBindFramebuffer (GL_FRAMEBUFFER, 0);
    glDisable (GL_BLEND);

    if (vertexBuffer == 0 || thresholdProgram == nullptr || blurProgram == nullptr || compositeProgram == nullptr)
    {
        glEnable (GL_BLEND);
        return;
    }

    const GLuint sceneTexture = isUsable (sceneBuffer) ? sceneBuffer->getTextureID() : 0;
    glActiveTexture (GL_TEXTURE0);

    // Bright pass into the quarter-size buffer, then the blur, twice, back into bloomA.
    const bool bloomShows = glow != 0.0f || ! shortcuts.skipUnusedBloom;
    if (bloomShows && isUsable (bloomA))
    {
        bindFramebuffer (bloomA.get());
        glViewport (0, 0, bloomA->getWidth(), bloomA->getHeight());
        thresholdProgram->use();
        thresholdProgram->setUniform ("uTex", (GLint) 0);
        thresholdProgram->setUniform ("uThresh", 0.1f);
        glBindTexture (GL_TEXTURE_2D, sceneTexture);
        drawFullscreenQuad (*thresholdProgram);

        if (isUsable (bloomB))
        {
            // One texel of bloomA in texture coordinates, used as the blur step.
            const float stepX = 1.0f / (float) std::max (bloomA->getWidth(), 1);
            const float stepY = 1.0f / (float) std::max (bloomA->getHeight(), 1);
            for (int pass = 0; pass < 2; ++pass)
            {
                bindFramebuffer (bloomB.get());
                glViewport (0, 0, bloomB->getWidth(), bloomB->getHeight());
                blurProgram->use();
                blurProgram->setUniform ("uTex", (GLint) 0);
                blurProgram->setUniform ("uDir", stepX, 0.0f);
                glBindTexture (GL_TEXTURE_2D, bloomA->getTextureID());
                drawFullscreenQuad (*blurProgram);

                bindFramebuffer (bloomA.get());
                glViewport (0, 0, bloomA->getWidth(), bloomA->getHeight());
                blurProgram->setUniform ("uDir", 0.0f, stepY);
                glBindTexture (GL_TEXTURE_2D, bloomB->getTextureID());
                drawFullscreenQuad (*blurProgram);
            }
        }
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
    }

    // The star field either in the composite or, over its cells alone, after it.
    const bool sparse = shortcuts.sparseStars && starlessCompositeProgram != nullptr && starCellProgram != nullptr
                        && starProgram != nullptr;
    const bool starPass = sparse && stars > 0.0f && findStarQuads (targetWidth, targetHeight);
    auto& program = starPass || (sparse && stars <= 0.0f) ? *starlessCompositeProgram : *compositeProgram;
    // One composite pixel per scene texel: filtering at texel centres returns the texel.
    const bool nearest = shortcuts.nearestSceneRead && sceneTexture != 0 && targetWidth == fbWidth
                         && targetHeight == fbHeight;

    glBindFramebuffer (GL_FRAMEBUFFER, targetFramebuffer);
    glViewport (0, 0, targetWidth, targetHeight);
    program.use();
    glActiveTexture (GL_TEXTURE1);
    // bloomA is bound even when the bright pass was skipped this frame.
    glBindTexture (GL_TEXTURE_2D, isUsable (bloomA) ? bloomA->getTextureID() : 0);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, sceneTexture);
    // Nearest filtering applies to this draw only; it is set back to linear after the star pass.
    if (nearest)
        setFilter (sceneTexture, GL_NEAREST);
    program.setUniform ("uScene", (GLint) 0);
    program.setUniform ("uBloom", (GLint) 1);
    program.setUniform ("uBg", palette.background.r, palette.background.g, palette.background.b);
    program.setUniform ("uGlow", glow);
    program.setUniform ("uTime", time);
    program.setUniform ("uStars", stars);
    program.setUniform ("uAspect", (float) std::max (targetWidth, 1) / (float) std::max (targetHeight, 1));
    drawFullscreenQuad (program);

    // The star pass adds onto the composited target, so it must follow the composite draw.
    if (starPass)
        drawStars (time, stars, targetWidth, targetHeight);
    if (nearest)
        setFilter (sceneTexture, GL_LINEAR);

    glActiveTexture (GL_TEXTURE0);
    glEnable (GL_BLEND);
}

// Only the pointers and sizes are exchanged, with no GL call. The next beginFrame recreates the
// buffers if the swapped-in size differs from the one it is asked for.
void GlBatch::swapFramebuffers (FramebufferSet& other) noexcept
{
    std::swap (sceneBuffer, other.scene);
    std::swap (bloomA, other.bloomA);
    std::swap (bloomB, other.bloomB);
    std::swap (fbWidth, other.width);
    std::swap (fbHeight, other.height);
}

// Cached by target size: it returns true at once when the quads were found for this size.
// Otherwise it renders the cell marks into a columns × rows framebuffer, reads them back as RGBA
// bytes and turns them into quads. It returns false without a context or when that framebuffer
// cannot be made, leaving the cache as it was.
bool GlBatch::findStarQuads (int targetWidth, int targetHeight)
{
    if (starCellQuads.width == targetWidth && starCellQuads.height == targetHeight)
        return true;

    // Mark the cells on the GPU, where the composite's hash is computed, and read
    // the marks back: once per target size.
    const int columns = starCellColumns (targetWidth, targetHeight);
    const int rows = starCellRows();
    // The mark framebuffer lives only for this call.
    juce::OpenGLFrameBuffer marks;
    if (context == nullptr || ! marks.initialise (*context, columns, rows))
        return false;
    glBindFramebuffer (GL_FRAMEBUFFER, marks.getFrameBufferID());
    glViewport (0, 0, columns, rows);
    starCellProgram->use();
    drawFullscreenQuad (*starCellProgram);
    std::vector<uint8_t> pixels ((size_t) columns * (size_t) rows * 4);
    // Alignment 1 matches the tightly packed vector.
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    glReadPixels (0, 0, columns, rows, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer (GL_FRAMEBUFFER, 0);

    auto& quads = starCellQuads;
    quads.width = targetWidth;
    quads.height = targetHeight;
    quads.vertices.clear();
    appendStarCellQuads (pixels.data(), columns, rows, targetWidth, targetHeight, quads.vertices);
    return true;
}

// Draws the cached cell quads, four floats per vertex (position, then cell), with additive
// blending. Afterwards the blend function returns to the alpha form and blending is disabled,
// which is the state composite expects before it re-enables blending.
void GlBatch::drawStars (float time, float stars, int targetWidth, int targetHeight)
{
    const auto& quads = starCellQuads.vertices;
    if (quads.empty())
        return;

    // Added onto the composited picture; alpha stays 1.
    glEnable (GL_BLEND);
    glBlendFunc (GL_ONE, GL_ONE);
    starProgram->use();
    starProgram->setUniform ("uScene", (GLint) 0);
    starProgram->setUniform ("uSize", (float) std::max (targetWidth, 1), (float) std::max (targetHeight, 1));
    starProgram->setUniform ("uTime", time);
    starProgram->setUniform ("uStars", stars);
    starProgram->setUniform ("uAspect", (float) std::max (targetWidth, 1) / (float) std::max (targetHeight, 1));

    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (quads.size() * sizeof (float)), quads.data(), GL_STREAM_DRAW);
    const GLuint id = starProgram->getProgramID();
    const GLint position = glGetAttribLocation (id, "aP");
    const GLint cell = glGetAttribLocation (id, "aCell");
    constexpr GLsizei stride = 4 * (GLsizei) sizeof (float);
    if (position >= 0 && cell >= 0)
    {
        glEnableVertexAttribArray ((GLuint) position);
        glVertexAttribPointer ((GLuint) position, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
        glEnableVertexAttribArray ((GLuint) cell);
        glVertexAttribPointer ((GLuint) cell, 2, GL_FLOAT, GL_FALSE, stride,
                               reinterpret_cast<const void*> (2 * sizeof (float)));
        // Four floats per vertex, so the vertex count is the float count divided by 4.
        glDrawArrays (GL_TRIANGLES, 0, (GLsizei) (quads.size() / 4));
        glDisableVertexAttribArray ((GLuint) position);
        glDisableVertexAttribArray ((GLuint) cell);
    }
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable (GL_BLEND);
}

// Deletes programs, vertex buffer, atlas texture and framebuffers and zeroes their handles and
// sizes. The next beginFrame then recreates the framebuffers, and flush draws nothing until
// buildPrograms and createVertexBuffer have run again.
void GlBatch::release()
{
    // A program still in use would only be flagged for deletion and live on.
    if (batchProgram != nullptr || thresholdProgram != nullptr || blurProgram != nullptr || compositeProgram != nullptr)
        glUseProgram (0);
    for (auto* program : { &batchProgram, &thresholdProgram, &blurProgram, &compositeProgram, &untexturedProgram,
                           &starlessCompositeProgram, &starCellProgram, &starProgram })
        program->reset();
    // Emptied so the star cells are found again once new programs exist.
    starCellQuads = {};

    if (vertexBuffer != 0)
    {
        glDeleteBuffers (1, &vertexBuffer);
        vertexBuffer = 0;
    }
    if (atlasTexture != 0)
    {
        glDeleteTextures (1, &atlasTexture);
        atlasTexture = 0;
    }

    sceneBuffer.reset();
    bloomA.reset();
    bloomB.reset();
    fbWidth = 0;
    fbHeight = 0;
}

} // namespace kavo
