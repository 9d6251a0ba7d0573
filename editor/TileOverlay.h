#pragma once

#include "render/Content.h"
#include "render/LayoutShapes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

class KavoEditor;

// The editor's transparent mouse surface over the tiles. It names the tile under the
// mouse, sends clicks on a tile's hotspots to the renderer as tile events, opens the
// tile menu for other single clicks on a tile once no second click has followed
// within the double-click time, toggles the chrome on double clicks, and while the
// chrome is hidden shows a "SHOW" box for a while after the mouse moves.
class TileOverlay : public juce::Component,
                    public juce::Timer
{
public:
    explicit TileOverlay (KavoEditor& owner);

    // The tile rectangles in editor coordinates, below the bar unless it is hidden.
    std::vector<kavo::TileRect> overlayTileRects() const;
    // Index of the tile containing the point (left and top edges inclusive, right and
    // bottom exclusive), or -1; optionally its rectangle.
    int tileAt (juce::Point<float> position, kavo::TileRect* rectangle = nullptr) const;
    // The first published hotspot of the tile that contains the editor position once
    // scaled to target pixels (all edges inclusive).
    std::optional<kavo::Hotspot> findHotspot (int tile, juce::Point<int> position) const;
    // The upper-cased name of the hovered tile that the label shows with the mouse at
    // the given position, and that tile's rectangle; empty when no label is drawn
    // (no hovered tile, the mouse has left it, or the layout has no such tile).
    juce::String hoverLabel (juce::Point<float> mouse, kavo::TileRect* rectangle = nullptr) const;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    // Opens the tile menu a single click left waiting, if its tile is unchanged.
    void timerCallback() override;
    // Drops the tile menu a single click left waiting.
    void cancelPendingTileMenu();

    int hoverTile = -1;
    double lastMoveTime = 0.0;
    KavoEditor& editor;

private:
    // The tile menu of a single click, waiting out the double-click time: the tile's
    // index, the content it showed and where the click was.
    struct PendingTileMenu
    {
        int tile = -1;
        int tileId = 0;
        juce::Point<int> position;
    };
    std::optional<PendingTileMenu> pendingTileMenu;

    // Top of the tile area: below the bar, or 0 while the chrome is hidden.
    int tileTop() const;
    void paintShowBox (juce::Graphics& g);
    void paintTileLabel (juce::Graphics& g);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TileOverlay)
};
