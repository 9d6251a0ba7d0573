#pragma once

namespace kavo
{

// The factor by which text (or a row of texts) of the given width must shrink to
// fit into room: 1 when it fits, 0 when there is no room at all. Small tiles
// scale their texts with it instead of letting them run into each other.
inline float fitScale (float width, float room) noexcept
{
    if (! (width > room))
        return 1.0f;
    return room > 0.0f ? room / width : 0.0f;
}

} // namespace kavo
