/*
 * Computes film frame sizes and where a film sits in the window. filmFrameSize picks a fixed size
 * or doubles the window. isFilmableFrameSize checks a size against the even-side and H.264 limits.
 * letterboxFilm fits the film's aspect into the tile area.
 */
#include "render/FilmFrame.h"

#include <algorithm>
#include <climits>

namespace kavo
{

namespace
{
// Twice a side, saturating instead of overflowing for absurd window sizes.
int twice (int side) noexcept
{
    // INT_MAX - 1 is even, so a saturated side still passes the even-side check.
    return side > INT_MAX / 2 ? INT_MAX - 1 : side * 2;
}
} // namespace

PixelSize filmFrameSize (int mode, int w, int h) noexcept
{
    w = std::max (w, 8);
    h = std::max (h, 8);
    switch (mode)
    {
        // Each side is capped on its own: a 2500 x 1200 window gives 3840 x 2160, not twice its
        // own aspect.
        case 0: return { std::min (twice (w), 3840), std::min (twice (h), 2160) };
        case 1: return { 1080, 1920 };
        case 2: return { 1080, 1080 };
        case 3: return { 1920, 1080 };
        default: return { twice (w), twice (h) };
    }
}

bool isFilmableFrameSize (PixelSize size) noexcept
{
    // The product is taken in long long so huge sides cannot overflow int.
    return size.width >= 16 && size.height >= 16 && size.width % 2 == 0 && size.height % 2 == 0
           && (long long) size.width * (long long) size.height <= maxFilmFramePixels;
}

Letterbox letterboxFilm (int w, int h, int filmWidth, int filmHeight) noexcept
{
    if (w <= 0 || h <= 0 || filmWidth <= 0 || filmHeight <= 0)
        return { 0, 0, std::max (w, 0), std::max (h, 0) };

    const double aspect = (double) filmWidth / (double) filmHeight;
    // For 1000 x 500 and a 1920 x 1080 film, drawnWidth is 888 (truncated) and x is 56.
    if ((double) w / (double) h > aspect)
    {
        const int drawnWidth = (int) (h * aspect);
        return { (w - drawnWidth) / 2, 0, drawnWidth, h };
    }
    const int drawnHeight = (int) (w / aspect);
    return { 0, (h - drawnHeight) / 2, w, drawnHeight };
}

} // namespace kavo
