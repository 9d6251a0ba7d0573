#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

class FeatureAnalyser;

namespace kavo
{

class GlBatch;
struct MeterState;
struct Palette;

// Tile actions posted by the overlay. 1 is a content's primary action (on any
// meter it also resets all meters); 2 asks the loudness meter for the next target.
enum TileAction
{
    primaryAction = 1,
    nextTargetAction = 2
};

// A clickable rectangle in target pixels (origin top-left, y down) that a content
// registers while drawing.
struct Hotspot
{
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    int action = 0;
    int tile = 0;
};

// A (tile index, action) pair queued by the overlay for the renderer.
struct TileEvent
{
    int tile = 0;
    int action = 0;
};

// The scale of a tile's text and marks for an inset tile of w x h pixels: 1 at
// about 380 x 380, limited to 0.7..3.4.
inline float tileUiScale (float w, float h) noexcept
{
    return std::clamp (std::sqrt (w * h) / 380.0f, 0.7f, 3.4f);
}

// What the renderer hands to a content for one tile of one frame.
struct DrawContext
{
    GlBatch* batch = nullptr;
    const FeatureAnalyser* features = nullptr;
    const MeterState* meters = nullptr;
    const Palette* palette = nullptr;
    float x = 0.0f, y = 0.0f, w = 1.0f, h = 1.0f;  // inset tile rectangle, target pixels
    float time = 0.0f;
    float dt = 0.0f;
    float sensitivity = 1.0f;
    float lineWeight = 1.0f;
    float uiScale = 1.0f;
    int hotspotTile = 0;
    std::vector<Hotspot>* hotspots = nullptr;

    void addHotspot (float hx, float hy, float hw, float hh, int action) const
    {
        if (hotspots != nullptr)
            hotspots->push_back ({ hx, hy, hw, hh, action, hotspotTile });
    }
};

// Everything a tile shows. Created, drawn and deleted on the OpenGL thread.
class Content
{
public:
    virtual ~Content() = default;
    virtual void draw (const DrawContext& ctx) = 0;
    virtual void action (int) {}
    virtual void releaseGL (GlBatch&) {}
};

// A tile: its id (-1 empty, 0..35 visuals, 100..113 meters) and its content.
struct TileSlot
{
    int id = -1;
    std::unique_ptr<Content> content;
};

// Tile ids: visuals 0..35, meters 100..113.
constexpr int numVisuals = 36;
constexpr int firstMeterId = 100;
constexpr int numMeters = 14;

inline bool isMeterId (int id) noexcept { return id >= firstMeterId && id < firstMeterId + numMeters; }

// Content factories, never null. createVisual gives the fallback visual for ids
// outside 0..35; createMeter gives the numbers meter for ids outside 100..112.
std::unique_ptr<Content> createVisual (int id);
std::unique_ptr<Content> createMeter (int id);

// The content of a tile id: null for negative ids, a meter for 100..113, a
// visual for every other id.
std::unique_ptr<Content> createContent (int id);

} // namespace kavo
