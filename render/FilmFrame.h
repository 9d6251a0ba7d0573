#pragma once

namespace kavo
{

// Width and height in pixels.
struct PixelSize
{
    int width = 0, height = 0;

    bool operator== (const PixelSize& other) const noexcept { return width == other.width && height == other.height; }
};

// The film frame size for a size mode and the window target of w x h pixels:
// 0 twice the window, each side capped by itself at 3840 x 2160; 1 portrait
// 1080 x 1920; 2 square 1080 x 1080; 3 landscape 1920 x 1080; any other mode
// twice the window. Window sides below 8 count as 8.
PixelSize filmFrameSize (int mode, int w, int h) noexcept;

// Where the film frame is shown in the window's tile area of w x h pixels: as
// large as fits with the film's aspect, centred along the other axis.
struct Letterbox
{
    int x = 0, y = 0, width = 0, height = 0;

    bool operator== (const Letterbox& o) const noexcept
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

Letterbox letterboxFilm (int w, int h, int filmWidth, int filmHeight) noexcept;

// The shortest time between two read-backs of film frames, in seconds.
constexpr double filmCaptureInterval = 0.88 / 60.0;

// The largest frame an H.264 film can hold (139,264 macroblocks of 16 x 16). A
// larger film frame (twice a very large window) cannot be written, so it is not
// drawn or read back either.
constexpr long long maxFilmFramePixels = 139264LL * 256LL;

// True when frames of this size can be filmed: even sides of at least 16 pixels
// (the picture is stored with half-resolution colour) within the H.264 limit.
bool isFilmableFrameSize (PixelSize size) noexcept;

} // namespace kavo
