#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A key that acts once per press: tells the press that puts it down from the
// presses its auto-repeat adds while it is held, which come without releases
// between them (kavo::reportKeyRepeatsAsPresses). Message thread only.
class HeldKey
{
public:
    explicit HeldKey (int keyCodeToWatch) noexcept : keyCode (keyCodeToWatch) {}

    // True for the press that puts the key down; false for the repeats after it
    // until the key is up again.
    bool press() noexcept
    {
        const bool first = ! held;
        held = true;
        return first;
    }

    // A key went up: this one is up once it is no longer down.
    void keyReleased()
    {
        if (held && ! juce::KeyPress::isKeyCurrentlyDown (keyCode))
            held = false;
    }

    // The focus went elsewhere, where the key's release is not reported: it counts as
    // up.
    void release() noexcept { held = false; }

private:
    const int keyCode;
    bool held = false;
};
