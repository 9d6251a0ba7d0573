#pragma once

#include "engine/FeatureAnalyser.h"
#include "meters/MeterState.h"
#include "render/Content.h"
#include "render/FilmWriter.h"
#include "render/GlBatch.h"
#include "render/LayoutShapes.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class KavoProcessor;

namespace kavo
{

// Pixels of the GL target along one side of an editor of editorPixels at a display
// scale, at least 8. Rounded up, as JUCE sizes the context's frame buffer (the
// smallest integer rectangle containing the scaled one), so no pixel column or row
// of the frame is left unpainted at fractional scales.
int targetPixels (int editorPixels, double scale) noexcept;

// The OpenGL renderer of the editor. Once per frame it times the frame, runs the
// feature analysis and the meter update, applies the tile list and tile events,
// auto-cycles visuals on bar ticks and draws every tile of the layout shape
// through its content into one batched scene, composited over the palette.
class Canvas : public juce::OpenGLRenderer
{
public:
    explicit Canvas (KavoProcessor* processor);
    ~Canvas() override;

    // Message thread: publishes a new tile list.
    void setTiles (const std::vector<int>& ids);
    // Message thread (overlay): queue a tile event; copy the published hotspots;
    // copy the tile list the renderer last took over.
    void postTileEvent (TileEvent event);
    std::vector<Hotspot> copyHotspots() const;
    std::vector<int> pullLiveTiles() const;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    // --- Settings: written by the editor (atomic exchange), read every frame.
    std::atomic<int> paletteIndex { 0 };
    std::atomic<int> layoutShape { 9 };
    std::atomic<int> barHeight { 34 };
    std::atomic<int> loudnessTarget { 0 };
    // Counts the targets the renderer stepped to on a click on the loudness meter's
    // target line, after each step: the editor saves the target when it changes.
    std::atomic<uint32_t> loudnessTargetSteps { 0 };
    std::atomic<float> glow { 0.8f };
    std::atomic<float> speed { 1.0f };
    std::atomic<float> sensitivity { 1.0f };
    std::atomic<float> lineWeight { 1.0f };
    std::atomic<float> stars { 0.6f };
    std::atomic<bool> chromeHidden { false };
    std::atomic<bool> resetMetersRequested { false };
    std::atomic<int> autoCycleBars { 0 };
    std::atomic<double> displayScale { 1.0 };

    // Test and tool seam: when set, replaces the high-resolution clock (seconds).
    std::function<double()> clock;
    // Test and tool seam: when set, makes the content for a tile id in place of
    // createContent (may return null for an empty tile).
    std::function<std::unique_ptr<Content> (int id)> contentFactory;
    // Test seam: when set, replaces the user's Videos folder for new films.
    std::function<juce::File()> videosFolder;

    KavoProcessor* processor = nullptr;
    GlBatch batch;
    FeatureAnalyser features;
    MeterState meters;
    HistoryCursor historyCursor;  // the meters' position in the history ring

    // OpenGL thread only.
    std::vector<TileSlot> tileSlots;
    std::vector<Hotspot> frameHotspots;
    std::vector<TileRect> tileRects;
    double lastFrameTime = 0.0;
    double animationTime = 0.0;
    double frameDelta = 1.0 / 60.0;
    bool glReady = false;
    uint32_t cycleSeed = 987654321u;
    int barCount = 0;

    // Film capture (OpenGL thread only). The film frame is drawn into
    // filmFrameBuffer, read back into filmPixels and handed to filmWriter.
    std::unique_ptr<juce::OpenGLFrameBuffer> filmFrameBuffer;
    // The scene and bloom framebuffers of film frames, kept apart from the window's
    // so that neither set is made again on every frame of a film.
    FramebufferSet filmFramebuffers;
    std::vector<uint8_t> filmPixels;
    int filmWidth = 0, filmHeight = 0;
    double filmStartTime = 0.0;     // milliseconds of the frame clock when the film started
    double lastFilmCapture = -1.0;  // film seconds of the last read-back
    FilmWriter filmWriter;
    FilmFormat pendingFilm;         // the film a settled start request will begin
    bool filmStartPending = false;  // a start request is settled but not taken yet
    bool filmFailureRaised = false; // the running film was reported as not writable

    // Guarded by tileLock.
    mutable juce::CriticalSection tileLock;
    std::vector<int> requestedTiles;
    bool tilesChanged = true;
    std::vector<int> liveTiles { 1 };
    std::vector<TileEvent> tileEvents;
    std::vector<Hotspot> publishedHotspots;

    // Frame steps, public so tests can drive them one by one.
    // advanceClock: frame timing; returns the clock reading of this frame.
    double advanceClock();
    // analyseFrame: the feature analysis, then the meter update, of this frame.
    void analyseFrame (double frameTime);
    void updateMeterState (double dt);
    void applyTileChanges();
    void autoCycleVisuals();
    // The film requests of this frame: a stop ends the film being written (the
    // writer announces it once the file is complete), and without one a film the
    // writer has lost is reported so that the trigger stops it; then a start
    // settles the film size for a window target of w x h, the folder and the file.
    // A film that cannot be written (no folder or file) is reported as soon as its
    // start is taken.
    void finishFilm();
    void beginFilm (int w, int h);
    // Takes a settled start request once the film's first frame is drawn (or at the
    // end of a frame that drew none): the film's clock starts and the writer begins.
    void takeFilmStart();
    // The film frame in place of the window frame: the tiles at film size into the
    // film framebuffer, the read-back, and the film shown letterboxed below
    // topInset. False (nothing drawn) when no film size is settled or the film
    // framebuffer cannot be made; the window frame is drawn then.
    bool drawFilmFrame (int w, int h, int topInset, GLuint targetFramebuffer);
    void drawTiles (int w, int h, int topInset, GLuint targetFramebuffer, int outputWidth,
                    int outputHeight, bool filmFrame);
    // The DrawContext of tile index tile with the raw rectangle rect; targetWidth
    // is the width of the frame being drawn (film frames scale the line weight).
    DrawContext makeDrawContext (int tile, const TileRect& rect, bool filmFrame, int targetWidth);
    const Palette& currentPalette() const noexcept;

private:
    double now() const;
    double filmSeconds() const;
    void captureFilmFrame();
    void raiseFilmFailure();
    void publishHotspots();

    // Reused between frames so the frame loop does not allocate.
    std::vector<int> tileListScratch;
    std::vector<TileEvent> eventScratch;
};

} // namespace kavo
