#pragma once

#include "support/ContentHarness.h"

#include <cmath>
#include <string>
#include <vector>

// Layout checks of what a content drew that hold at every tile size (no
// rectangle or textured quad turned inside out, no two texts over each other,
// no text off the tile's sides).
namespace kavo::test
{

// Small tiles for the meters' layout checks: a speck, slivers either way, and
// the small tiles of the editor's busiest layouts.
inline constexpr TileBox smallMeterTiles[] = {
    { 3.0f, 4.0f, 1.0f, 1.0f }, { 0.0f, 0.0f, 37.0f, 11.0f }, { 0.0f, 0.0f, 40.0f, 600.0f },
    { 0.0f, 0.0f, 600.0f, 30.0f }, { 0.0f, 0.0f, 173.0f, 95.0f }, { 0.0f, 0.0f, 213.0f, 133.0f },
    { 0.0f, 0.0f, 198.0f, 718.0f },
};

// The small tiles on which a meter's layout can still hold its texts apart.
inline bool roomForTexts (const TileBox& t) { return t.w >= 170.0f && t.h >= 90.0f; }

// The first flat rectangle or textured quad with a negative or non-finite size,
// described, or an empty string.
inline std::string firstInsideOutQuad (const ContentFrame& frame)
{
    for (const auto* quads : { &frame.batch.rects, &frame.batch.texturedQuads })
        for (const DecodedQuad& q : *quads)
            if (! (q.w >= 0.0f && q.h >= 0.0f && std::isfinite (q.x) && std::isfinite (q.y)))
                return "quad at " + std::to_string (q.x) + ", " + std::to_string (q.y) + " of "
                       + std::to_string (q.w) + " x " + std::to_string (q.h);
    return {};
}

// The first pair of texts whose cells overlap, described, or an empty string.
// A text cell spans from its left pen position to its right one and from its
// top over about 1.05 of its size.
inline std::string firstOverlappingTexts (const ContentFrame& frame)
{
    const auto& texts = frame.texts;
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j)
        {
            const DecodedText& a = texts[i];
            const DecodedText& b = texts[j];
            const bool acrossX = a.left < b.right && b.left < a.right;
            const bool acrossY = a.top < b.top + 1.05f * b.size && b.top < a.top + 1.05f * a.size;
            if (acrossX && acrossY)
                return "\"" + a.text + "\" and \"" + b.text + "\"";
        }
    return {};
}

// The first text that reaches past the left or right side of a tile, described,
// or an empty string.
inline std::string firstTextOffTheSides (const ContentFrame& frame, const TileBox& tile)
{
    for (const DecodedText& t : frame.texts)
        if (t.left < tile.x - 1e-3f || t.right > tile.x + tile.w + 1e-3f)
            return "\"" + t.text + "\" from " + std::to_string (t.left) + " to " + std::to_string (t.right);
    return {};
}

} // namespace kavo::test
