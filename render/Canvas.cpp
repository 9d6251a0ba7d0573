#include "render/Canvas.h"

#include "engine/KavoProcessor.h"
#include "platform/VideosFolder.h"
#include "render/FilmFileName.h"
#include "render/FilmFrame.h"
#include "render/Palette.h"
#include "render/TextAtlas.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavo
{

using namespace juce::gl;

namespace
{
constexpr int cycleTries = 8;
constexpr int filmFramesPerSecond = 60;
const Rgb separatorColour { 1.0f, 1.0f, 1.0f };
const Rgb white { 1.0f, 1.0f, 1.0f };

int positiveModulo (int value, int divisor) noexcept
{
    const int m = value % divisor;
    return m < 0 ? m + divisor : m;
}
} // namespace

int targetPixels (int editorPixels, double scale) noexcept
{
    const double scaled = std::ceil ((double) editorPixels * scale);
    return (int) std::clamp (scaled, 8.0, (double) std::numeric_limits<int>::max());
}

std::unique_ptr<Content> createContent (int id)
{
    if (id < 0)
        return nullptr;
    return isMeterId (id) ? createMeter (id) : createVisual (id);
}

Canvas::Canvas (KavoProcessor* processorToRead)
    : processor (processorToRead),
      filmWriter (processorToRead->filmAudio,
                  [processorToRead] (const juce::String& path, int droppedFrames)
                  { processorToRead->announceFinishedFilm (path, droppedFrames); })
{
    // JUCE's font rendering is not thread-safe: the atlas is drawn here, on the
    // message thread, and only uploaded when a context exists.
    batch.textAtlas = rasteriseTextAtlas();
    meters.reset();
}

Canvas::~Canvas()
{
    // The context is gone: contents are deleted without releasing GL objects.
    tileSlots.clear();
}

// --- Message thread ----------------------------------------------------------

void Canvas::setTiles (const std::vector<int>& ids)
{
    const juce::ScopedLock lock (tileLock);
    requestedTiles = ids;
    tilesChanged = true;
}

void Canvas::postTileEvent (TileEvent event)
{
    const juce::ScopedLock lock (tileLock);
    tileEvents.push_back (event);
}

std::vector<Hotspot> Canvas::copyHotspots() const
{
    const juce::ScopedLock lock (tileLock);
    return publishedHotspots;
}

std::vector<int> Canvas::pullLiveTiles() const
{
    const juce::ScopedLock lock (tileLock);
    return liveTiles;
}

// --- OpenGL thread -----------------------------------------------------------

double Canvas::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes() * 0.001;
}

void Canvas::newOpenGLContextCreated()
{
    batch.setContext (juce::OpenGLContext::getCurrentContext());
    glReady = batch.buildPrograms();
    if (glReady)
    {
        batch.createVertexBuffer();
        batch.buildTextAtlas();
    }

    features.prepare (processor->analyser.sampleRate.load());

    // Contents of an earlier context are gone with it; the slots are rebuilt by id.
    for (auto& slot : tileSlots)
    {
        slot.content.reset();
        slot.id = -1;
    }

    {
        const juce::ScopedLock lock (tileLock);
        if (! tilesChanged)
        {
            requestedTiles = liveTiles;
            tilesChanged = true;
        }
    }

    lastFrameTime = 0.0;
}

void Canvas::openGLContextClosing()
{
    for (auto& slot : tileSlots)
    {
        if (slot.content != nullptr)
        {
            slot.content->releaseGL (batch);
            slot.content.reset();
        }
        slot.id = -1;
    }

    filmFrameBuffer.reset();
    filmFramebuffers = {};
    batch.release();
    glReady = false;
}

void Canvas::renderOpenGL()
{
    if (! glReady)
        return;

    GLint boundFramebuffer = 0;
    glGetIntegerv (GL_DRAW_FRAMEBUFFER_BINDING, &boundFramebuffer);
    const auto targetFramebuffer = (GLuint) boundFramebuffer;

    auto* context = juce::OpenGLContext::getCurrentContext();
    auto* component = context != nullptr ? context->getTargetComponent() : nullptr;
    if (component == nullptr)
        return;

    double scale = context->getRenderingScale();
    if (! (scale > 0.0) || ! std::isfinite (scale))
        scale = 1.0;
    displayScale.exchange (scale);

    // Target size in pixels; a minimised or tiny window still gets 8 x 8.
    const int w = targetPixels (component->getWidth(), scale);
    const int h = targetPixels (component->getHeight(), scale);

    analyseFrame (advanceClock());
    applyTileChanges();
    autoCycleVisuals();
    finishFilm();
    beginFilm (w, h);

    // Window frame, or while a film runs the film frame in its place.
    const int topInset = chromeHidden.load() ? 0 : (int) std::lround (barHeight.load() * scale);
    if (! (processor->filming.load() && drawFilmFrame (w, h, topInset, targetFramebuffer)))
        drawTiles (w, h, topInset, targetFramebuffer, w, h, false);
    // A film whose frame could not be drawn starts all the same (and fails).
    if (filmStartPending)
        takeFilmStart();

    glBindFramebuffer (GL_FRAMEBUFFER, targetFramebuffer);
    glViewport (0, 0, w, h);
}

double Canvas::advanceClock()
{
    const double t = now();
    const double dt = lastFrameTime > 0.0 ? std::min (t - lastFrameTime, 0.1) : 1.0 / 60.0;
    lastFrameTime = t;
    frameDelta = dt;
    animationTime += speed.load() * dt;
    return t;
}

void Canvas::analyseFrame (double frameTime)
{
    HostInfo host;
    host.bpm = processor->hostBpm.load();
    host.ppq = processor->hostPpq.load();
    host.playing = processor->hostPlaying.load();
    host.bpmValid = processor->hostBpmValid.load();
    features.analyse (processor->analyser, frameTime, host, sensitivity.load());
    updateMeterState (frameDelta);
}

void Canvas::updateMeterState (double dt)
{
    MeterFrameInputs inputs;
    inputs.resetRequested = resetMetersRequested.exchange (false);
    inputs.loudnessTarget = loudnessTarget.load();
    inputs.preparedBlockSize = processor->preparedBlockSize.load();
    inputs.hostBpm = processor->hostBpm.load();
    inputs.hostPlaying = processor->hostPlaying.load();
    inputs.hostBpmValid = processor->hostBpmValid.load();
    kavo::updateMeterState (meters, historyCursor, processor->analyser, inputs, dt);
}

void Canvas::applyTileChanges()
{
    bool changed = false;
    eventScratch.clear();
    {
        const juce::ScopedLock lock (tileLock);
        changed = tilesChanged;
        tilesChanged = false;
        if (changed)
        {
            tileListScratch = requestedTiles;
            liveTiles = tileListScratch;
        }
        eventScratch.swap (tileEvents);
    }

    if (changed)
    {
        const auto& list = tileListScratch;
        if (tileSlots.size() < list.size())
            tileSlots.resize (list.size());

        for (size_t i = 0; i < tileSlots.size(); ++i)
        {
            auto& slot = tileSlots[i];
            const int want = i < list.size() ? list[i] : -1;
            if (want == slot.id)
                continue;

            if (slot.content != nullptr)
            {
                slot.content->releaseGL (batch);
                slot.content.reset();
            }
            slot.id = want;
            if (want >= 0)
                slot.content = contentFactory ? contentFactory (want) : createContent (want);
        }
    }

    for (const auto& event : eventScratch)
    {
        if (event.tile < 0 || event.tile >= (int) tileSlots.size())
            continue;
        auto& slot = tileSlots[(size_t) event.tile];
        if (slot.content == nullptr)
            continue;

        if (isMeterId (slot.id) && event.action == primaryAction)
            resetMetersRequested.exchange (true);
        if (slot.id == 102 && event.action == nextTargetAction)
        {
            // The row after the target's own, found from its remainder: the target
            // may be any int, and one more than the largest would overflow.
            const int row = positiveModulo (loudnessTarget.load(), numLoudnessTargets);
            loudnessTarget.exchange ((row + 1) % numLoudnessTargets);
            loudnessTargetSteps.fetch_add (1);
        }
        slot.content->action (event.action);
    }
    eventScratch.clear();
}

void Canvas::autoCycleVisuals()
{
    const int period = autoCycleBars.load();
    if (period <= 0 || ! features.barTick)
        return;

    ++barCount;
    if (barCount % period != 0)
        return;

    auto& list = tileListScratch;
    {
        const juce::ScopedLock lock (tileLock);
        list = liveTiles;
    }

    bool anyChanged = false;
    for (auto& entry : list)
    {
        if (entry < 0 || isMeterId (entry))
            continue;

        for (int attempt = 0; attempt < cycleTries; ++attempt)
        {
            cycleSeed = cycleSeed * 1664525u + 1013904223u;
            const int candidate = (int) ((cycleSeed >> 8) % (uint32_t) numVisuals);
            if (candidate != entry && std::find (list.begin(), list.end(), candidate) == list.end())
            {
                entry = candidate;
                anyChanged = true;
                break;
            }
        }
    }

    if (! anyChanged)
        return;

    const juce::ScopedLock lock (tileLock);
    // A list the editor published that has not been applied yet wins over the
    // cycled one, which was derived from the older live list.
    if (! tilesChanged)
    {
        requestedTiles = list;
        tilesChanged = true;
    }
}

// --- Film capture --------------------------------------------------------------

double Canvas::filmSeconds() const
{
    return (now() * 1000.0 - filmStartTime) * 0.001;
}

void Canvas::finishFilm()
{
    if (! processor->filmStopRequest.exchange (false))
    {
        if (! filmFailureRaised && filmWriter.filmFailed())
            raiseFilmFailure();
        return;
    }

    // A film being written is announced by the writer once its file is complete;
    // a stop without one (never started, or no folder or file for it) ends at once
    // with nothing written.
    if (filmWriter.isFilming())
        filmWriter.end (filmSeconds());
    else
        processor->announceFinishedFilm ({});
}

void Canvas::beginFilm (int w, int h)
{
    // The request is taken (takeFilmStart) once the film's first frame is drawn.
    if (filmStartPending || ! processor->filmStartRequest.load())
        return;

    // A film still being made ends where the new one starts.
    if (filmWriter.isFilming())
        filmWriter.end (filmSeconds());

    const PixelSize size = filmFrameSize (processor->filmSizeMode.load(), w, h);
    filmWidth = size.width;
    filmHeight = size.height;
    const bool mp4 = processor->filmMp4.load();

    juce::File file;
    const juce::File folder = filmFolder (videosFolder ? videosFolder() : userVideosFolder());
    if (folder != juce::File() && folder.createDirectory().wasOk() && folder.isDirectory())
        file = reserveFilmFile (folder, juce::Time::getCurrentTime(), mp4);
    processor->setFilmPath (file == juce::File() ? juce::String() : file.getFullPathName());

    pendingFilm = {};
    if (file != juce::File() && isFilmableFrameSize (size))
    {
        pendingFilm.path = file.getFullPathName();
        pendingFilm.width = size.width;
        pendingFilm.height = size.height;
        pendingFilm.framesPerSecond = filmFramesPerSecond;
        pendingFilm.sampleRate = processor->analyser.sampleRate.load();
        pendingFilm.mp4 = mp4;
    }
    else
    {
        releaseFilmFile (file.getFullPathName());  // no film will be written into it
    }
    filmStartPending = true;
}

void Canvas::takeFilmStart()
{
    // The film's first frame makes the film-sized framebuffers and warms the driver's
    // paths for them, which takes a second on a busy machine: its clock, its audio and
    // the trigger's count of its length all start once that frame is drawn, so the
    // film does not open on one picture held for that second.
    filmStartPending = false;
    if (! processor->filmStartRequest.exchange (false))
    {
        releaseFilmFile (pendingFilm.path);  // withdrawn in the meantime
        return;
    }

    filmStartTime = now() * 1000.0;
    lastFilmCapture = -1.0;
    filmFailureRaised = false;
    if (pendingFilm.path.isEmpty() || ! filmWriter.begin (pendingFilm))
    {
        if (pendingFilm.path.isNotEmpty())
            releaseFilmFile (pendingFilm.path);
        raiseFilmFailure();
    }
}

void Canvas::raiseFilmFailure()
{
    filmFailureRaised = true;
    processor->filmWriteFailed.store (true);
}

bool Canvas::drawFilmFrame (int w, int h, int topInset, GLuint targetFramebuffer)
{
    // Filming without a settled size (no start request yet) stays on window frames.
    if (! isFilmableFrameSize ({ filmWidth, filmHeight }) || batch.context == nullptr)
        return false;

    if (filmFrameBuffer == nullptr || filmFrameBuffer->getWidth() != filmWidth
        || filmFrameBuffer->getHeight() != filmHeight || ! filmFrameBuffer->isValid())
    {
        filmFrameBuffer = std::make_unique<juce::OpenGLFrameBuffer>();
        if (! filmFrameBuffer->initialise (*batch.context, filmWidth, filmHeight))
        {
            filmFrameBuffer.reset();
            return false;
        }
    }

    batch.swapFramebuffers (filmFramebuffers);
    drawTiles (filmWidth, filmHeight, 0, filmFrameBuffer->getFrameBufferID(), filmWidth, filmHeight, true);
    batch.swapFramebuffers (filmFramebuffers);
    if (filmStartPending)
        takeFilmStart();
    captureFilmFrame();

    // The film frame fills the tile area as far as its aspect allows; the texture's
    // first row is the bottom of the picture, so v runs from 1 at the top to 0.
    topInset = juce::jlimit (0, h, topInset);
    const Letterbox box = letterboxFilm (w, h - topInset, filmWidth, filmHeight);
    batch.beginFrame (w, h);
    batch.texturedQuad (filmFrameBuffer->getTextureID(), (float) box.x, (float) (topInset + box.y), (float) box.width,
                        (float) box.height, 0.0f, 1.0f, 1.0f, 0.0f, white, 1.0f);
    batch.flush();
    batch.composite (currentPalette(), 0.0f, (float) animationTime, 0.0f, targetFramebuffer, w, h);
    return true;
}

void Canvas::captureFilmFrame()
{
    const double t = filmSeconds();
    if (t - lastFilmCapture < filmCaptureInterval)
        return;
    lastFilmCapture = t;

    glBindFramebuffer (GL_FRAMEBUFFER, filmFrameBuffer->getFrameBufferID());
    filmPixels.resize ((size_t) filmWidth * (size_t) filmHeight * 4);
    glPixelStorei (GL_PACK_ALIGNMENT, 4);
    glReadPixels (0, 0, filmWidth, filmHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, filmPixels.data());
    glBindFramebuffer (GL_FRAMEBUFFER, 0);

    filmWriter.offerFrame (filmPixels.data(), t);
}

const Palette& Canvas::currentPalette() const noexcept
{
    return palettes[positiveModulo (paletteIndex.load(), numPalettes)];
}

DrawContext Canvas::makeDrawContext (int tile, const TileRect& rect, bool filmFrame, int targetWidth)
{
    DrawContext ctx;
    ctx.batch = &batch;
    ctx.features = &features;
    ctx.meters = &meters;
    ctx.palette = &currentPalette();
    ctx.x = rect.x + 1.0f;
    ctx.y = rect.y + 1.0f;
    ctx.w = std::max (rect.w - 2.0f, 1.0f);
    ctx.h = std::max (rect.h - 2.0f, 1.0f);
    ctx.time = (float) animationTime;
    ctx.dt = (float) (frameDelta * speed.load());
    ctx.sensitivity = sensitivity.load();
    ctx.lineWeight = lineWeight.load();
    if (filmFrame)
        ctx.lineWeight *= (float) targetWidth / 1080.0f * 1.2f;
    ctx.uiScale = tileUiScale (ctx.w, ctx.h);
    ctx.hotspotTile = tile;
    ctx.hotspots = &frameHotspots;
    return ctx;
}

void Canvas::drawTiles (int w, int h, int topInset, GLuint targetFramebuffer, int outputWidth,
                        int outputHeight, bool filmFrame)
{
    // No target may be empty: a zero-sized framebuffer is incomplete and the
    // composite divides by the output height.
    w = std::max (w, 1);
    h = std::max (h, 1);
    outputWidth = std::max (outputWidth, 1);
    outputHeight = std::max (outputHeight, 1);
    topInset = juce::jlimit (0, h, topInset);

    const Palette& palette = currentPalette();
    batch.beginFrame (w, h);
    layoutShapeRects (layoutShape.load(), 0.0f, (float) topInset, (float) w, (float) (h - topInset), tileRects);
    frameHotspots.clear();

    const int targetHeight = batch.height;
    for (size_t i = 0; i < tileRects.size(); ++i)
    {
        const DrawContext ctx = makeDrawContext ((int) i, tileRects[i], filmFrame, w);

        // Draws what the previous tile queued, under its scissor, and submits it:
        // a software rasteriser then draws it while this tile builds geometry,
        // instead of stalling when the next flush re-fills the vertex buffer.
        const bool previousTileQueued = ! batch.vertices.empty();
        batch.flush();
        if (previousTileQueued)
            glFlush();

        const float left = std::floor (ctx.x);
        const float top = std::floor (ctx.y);
        const float right = std::ceil (ctx.x + ctx.w);
        const float bottom = std::ceil (ctx.y + ctx.h);
        glEnable (GL_SCISSOR_TEST);
        glScissor ((GLint) left, (GLint) (targetHeight - bottom),
                   (GLsizei) std::max (right - left, 0.0f), (GLsizei) std::max (bottom - top, 0.0f));

        batch.setAdditive (false);
        if (i < tileSlots.size() && tileSlots[i].content != nullptr)
            tileSlots[i].content->draw (ctx);
        batch.setAdditive (false);
    }

    batch.flush();
    glDisable (GL_SCISSOR_TEST);
    batch.setAdditive (false);

    // Hairlines between tiles and under the bar, on the raw rectangles.
    for (const auto& r : tileRects)
    {
        if (r.x > 0.5f)
            batch.fillRect (r.x - 0.5f, r.y, 1.0f, r.h, separatorColour, 0.07f);
        if (r.y > (float) topInset + 0.5f)
            batch.fillRect (r.x, r.y - 0.5f, r.w, 1.0f, separatorColour, 0.07f);
    }
    if (topInset > 0)
        batch.fillRect (0.0f, (float) topInset - 1.0f, (float) w, 1.0f, separatorColour, 0.08f);

    batch.composite (palette, glow.load(), (float) animationTime, stars.load(), targetFramebuffer,
                     outputWidth, outputHeight);

    if (! filmFrame)
        publishHotspots();
}

void Canvas::publishHotspots()
{
    const juce::ScopedLock lock (tileLock);
    publishedHotspots = frameHotspots;
}

} // namespace kavo
