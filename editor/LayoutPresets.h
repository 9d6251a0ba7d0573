#pragma once

namespace kavo
{

// A built-in arrangement: layout shape, tile ids in tile order (only the shape's
// tile count is used, the rest hold 0), palette, and the menu group: 'm' visuals
// and meters, 'v' visuals only, 'x' meters only.
struct LayoutPreset
{
    const char* name;
    int shape;
    int tileIds[9];
    int palette;
    int category;
};

constexpr int numLayoutPresets = 46;
extern const LayoutPreset layoutPresets[numLayoutPresets];

// The ids with which a layout shape fills tiles that it adds.
constexpr int numPadTileIds = 9;
extern const int padTileIds[numPadTileIds];

} // namespace kavo
