/*
 * Turns mouse activity over the editor into tile actions. Tile rectangles are recomputed from the
 * canvas's layout shape on every query, starting below the bar unless the chrome is hidden. A
 * single click outside any hotspot waits in pendingTileMenu for the double-click time; the next
 * mouse-down cancels it, so timerCallback opens the menu only when no second click came. paint
 * draws either the hovered tile's label or, with the chrome hidden, the SHOW box.
 */
#include "editor/TileOverlay.h"

#include "editor/EditorText.h"
#include "editor/KavoEditor.h"
#include "editor/TileNames.h"

namespace
{
// The "SHOW" box in the top-right corner while the chrome is hidden.
constexpr int showBoxRightInset = 96;
// The box spans from 96 to 12 pixels inside the right edge, 84 wide. On an 800-pixel-wide overlay
// it covers x 704 to 787, the same bounds mouseDown tests.
constexpr int showBoxWidth = 84;
constexpr int showBoxTop = 12;
constexpr int showBoxHeight = 26;
// How long the box stays after the last mouse move.
constexpr double showBoxSeconds = 2.6;

const juce::Colour boxFill = juce::Colours::black.withAlpha ((juce::uint8) 140);
} // namespace

TileOverlay::TileOverlay (KavoEditor& owner)
    : editor (owner)
{
}

int TileOverlay::tileTop() const
{
    return editor.chromeHidden ? 0 : KavoEditor::barHeight;
}

std::vector<kavo::TileRect> TileOverlay::overlayTileRects() const
{
    const float top = (float) tileTop();
    std::vector<kavo::TileRect> rects;
    // The tiles fill the whole width and the height below tileTop; with the bar shown, that is the
    // editor height minus barHeight.
    kavo::layoutShapeRects (editor.canvas.layoutShape.load(), 0.0f, top, (float) editor.getWidth(),
                            (float) editor.getHeight() - top, rects);
    return rects;
}

int TileOverlay::tileAt (juce::Point<float> position, kavo::TileRect* rectangle) const
{
    const auto rects = overlayTileRects();
    for (size_t i = 0; i < rects.size(); ++i)
    {
        const auto& r = rects[i];
        // Half-open edges give a point on an edge shared by two tiles to only one of them, and the
        // first match wins.
        if (r.x <= position.x && position.x < r.x + r.w && r.y <= position.y && position.y < r.y + r.h)
        {
            if (rectangle != nullptr)
                *rectangle = r;
            return (int) i;
        }
    }
    return -1;
}

std::optional<kavo::Hotspot> TileOverlay::findHotspot (int tile, juce::Point<int> position) const
{
    // Editor coordinates are multiplied by displayScale to compare with hotspots in target pixels.
    // At a scale of 2, a click at (10, 20) is tested at (20, 40).
    const double scale = editor.canvas.displayScale.load();
    const float gx = (float) (position.x * scale);
    const float gy = (float) (position.y * scale);

    for (const auto& h : editor.canvas.copyHotspots())
        if (h.tile == tile && h.x <= gx && gx <= h.x + h.w && h.y <= gy && gy <= h.y + h.h)
            return h;
    return std::nullopt;
}

void TileOverlay::mouseMove (const juce::MouseEvent& e)
{
    lastMoveTime = editor.now();
    const int t = tileAt (e.position);
    // While the chrome is hidden every move repaints, since paintShowBox decides from lastMoveTime
    // whether the SHOW box is drawn.
    if (t != hoverTile || editor.chromeHidden)
    {
        hoverTile = t;
        repaint();
    }
}

void TileOverlay::mouseExit (const juce::MouseEvent&)
{
    if (hoverTile != -1)
    {
        hoverTile = -1;
        repaint();
    }
}

void TileOverlay::mouseDown (const juce::MouseEvent& e)
{
    // A second click makes a double click of the waiting one; another click elsewhere
    // is a click of its own.
    cancelPendingTileMenu();

    const int x = e.x;
    const int y = e.y;

    if (editor.chromeHidden && getWidth() - showBoxRightInset <= x && x < getWidth() - 12 && showBoxTop <= y
        && y < showBoxTop + showBoxHeight)
    {
        editor.setChromeHidden (false);
        return;
    }

    // With the chrome shown, clicks on the bar area belong to the bar, not to a tile.
    if (y < tileTop())
        return;

    const int t = tileAt ({ (float) x, (float) y });
    if (t < 0)
        return;

    if (const auto hotspot = findHotspot (t, { x, y }))
    {
        // A hotspot click is sent to the canvas as a tile event and opens no menu.
        editor.canvas.postTileEvent ({ t, hotspot->action });
    }
    else if (e.getNumberOfClicks() == 1 && t < (int) editor.tiles.size())
    {
        // The menu waits until no second click can follow: open at once, it would take
        // the second click of a double click, which then never toggles the chrome.
        pendingTileMenu = PendingTileMenu { t, editor.tiles[(size_t) t], { x, y } };
        startTimer (juce::MouseEvent::getDoubleClickTimeout());
    }
}

void TileOverlay::timerCallback()
{
    // The pending menu is copied before cancelPendingTileMenu clears it. The cancel also stops the
    // timer, so the callback runs once per click.
    const auto menu = pendingTileMenu;
    cancelPendingTileMenu();
    if (! menu)
        return;

    // Since the click, the layout or the tile's content may have changed, or a menu or
    // panel opened from the bar; the menu would then not be the one clicked for.
    const bool tileUnchanged = tileAt (menu->position.toFloat()) == menu->tile
                               && menu->tile < (int) editor.tiles.size()
                               && editor.tiles[(size_t) menu->tile] == menu->tileId;
    if (tileUnchanged && juce::Component::getCurrentlyModalComponent() == nullptr)
        editor.showTileMenu (menu->tile, localPointToGlobal (menu->position));
}

void TileOverlay::cancelPendingTileMenu()
{
    stopTimer();
    pendingTileMenu.reset();
}

void TileOverlay::mouseDoubleClick (const juce::MouseEvent& e)
{
    // With the chrome shown, double clicks on the bar are ignored; with it hidden, a double click
    // anywhere brings the chrome back.
    if (! editor.chromeHidden && e.y < KavoEditor::barHeight)
        return;

    editor.setChromeHidden (! editor.chromeHidden);
}

void TileOverlay::paint (juce::Graphics& g)
{
    if (editor.chromeHidden)
        paintShowBox (g);
    else
        paintTileLabel (g);
}

void TileOverlay::paintShowBox (juce::Graphics& g)
{
    // Once 2.6 seconds have passed since the last move, nothing is drawn, so the box disappears at
    // the next repaint.
    if (editor.now() - lastMoveTime > showBoxSeconds)
        return;

    const int x0 = getWidth() - showBoxRightInset;
    const juce::Rectangle<int> box (x0, showBoxTop, showBoxWidth, showBoxHeight);
    g.setColour (boxFill);
    g.fillRect (box);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 36));
    g.drawRect (box.toFloat(), 1.0f);

    g.setColour (textColour);
    g.setFont (makeFont (10.0f, 0));
    // The first call's result is used as the text width, centring the second, drawn call inside
    // the 84-pixel box.
    const float tw = drawTracked (g, "SHOW", 0.0f, 0.0f, 1.4f, true);
    drawTracked (g, "SHOW", (float) x0 + ((float) showBoxWidth - tw) * 0.5f, 29.0f, 1.4f);

    g.setColour (dimColour);
    g.setFont (makeFont (9.0f, 0));
    // The hint ends 102 pixels from the right edge, 6 pixels left of the box, which starts at 96.
    g.drawText ("ESC or double-click", getWidth() - 226, showBoxTop, 124, showBoxHeight,
                juce::Justification::centredRight, true);
}

juce::String TileOverlay::hoverLabel (juce::Point<float> mouse, kavo::TileRect* rectangle) const
{
    if (hoverTile < 0 || tileAt (mouse, rectangle) != hoverTile || hoverTile >= (int) editor.tiles.size())
        return {};
    return tileName (editor.tiles[(size_t) hoverTile]).toUpperCase();
}

void TileOverlay::paintTileLabel (juce::Graphics& g)
{
    kavo::TileRect r;
    const juce::String name = hoverLabel (getMouseXYRelative().toFloat(), &r);
    if (name.isEmpty())
        return;

    g.setFont (makeFont (10.0f, 0));
    const float tw = drawTracked (g, name, 0.0f, 0.0f, 1.2f, true);

    const float bx = r.x + 10.0f;
    const float by = r.y + 10.0f;
    // The box is 22 pixels wider than the name, and the name is drawn 11 pixels in, so both sides
    // get equal margins.
    const float bw = tw + 22.0f;
    const juce::Rectangle<float> box (bx, by, bw, 20.0f);
    g.setColour (boxFill);
    g.fillRect (box);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 31));
    g.drawRect (box, 1.0f);

    g.setColour (textColour);
    drawTracked (g, name, bx + 11.0f, by + 14.0f, 1.2f);

    g.setColour (dimColour);
    g.setFont (makeFont (9.0f, 0));
    g.drawText ("CLICK TO CHANGE", (int) (bx + bw) + 8, (int) by, 120, 20,
                juce::Justification::centredLeft, true);
}
