#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Conversions of the editor's stored and environment values. Every input may be
// anything (hand-edited state, stray environment text): the results are always
// defined, saturating at the limits of int instead of overflowing.
namespace kavo
{

// The properties the editor keeps in the root of the state tree: its settings and
// its size.
constexpr const char* editorStateProperties[] = { "layout", "palette", "glow", "speed", "sens",  "lineW", "stars",
                                                  "target", "auto",    "preset", "tiles", "w",     "h" };

// The decimal prefix of text: leading white space skipped, an optional sign, then
// digits; no digits give 0. Values beyond int saturate at INT_MIN / INT_MAX.
int parseDecimalPrefix (const juce::String& text);

// Tile ids from text split at every ",": an empty text gives no ids, otherwise every
// comma ends one piece and starts the next (so ",," holds an empty piece, read as 0).
// Reading stops after the most ids a layout can use (maxLayoutTiles); the rest of
// a stored or environment text, however long, is not looked at.
std::vector<int> parseTileList (const juce::String& text);

// The ids in decimal joined by "," without spaces; no ids give an empty text.
juce::String formatTileList (const std::vector<int>& ids);

// A stored value as int, as JUCE's variant conversion would read it, but without its
// undefined cases: text is read as a saturated decimal prefix, a double is truncated
// with saturation, and a non-finite double gives fallback.
int varToInt (const juce::var& value, int fallback);

// A stored value of a text property as text, as JUCE's variant conversion would
// give it, except that a NaN double (which that conversion cannot take) gives
// fallback.
juce::String varToText (const juce::var& value, const juce::String& fallback);

// The longest preset name kept: the legal file-name limit. A restored name is cut
// to it, so a damaged state cannot hand the bar millions of characters.
constexpr int maxPresetNameLength = 128;

// A display setting (glow, speed, sensitivity, line weight, stars) read back from
// the state tree or a user preset: a non-finite value gives fallback; any finite
// value is kept as stored, limited only to displaySettingLimit so that time can
// neither run backwards nor explode and no geometry overflows. Every restore of a
// display setting goes through here.
float restoreDisplaySetting (const juce::var& value, double fallback);

constexpr double displaySettingLimit = 100.0;  // the lower limit is 0

// A display setting: its property and its default.
struct DisplaySetting
{
    const char* property;
    double fallback;
};

constexpr DisplaySetting glowSetting { "glow", 0.8 };
constexpr DisplaySetting speedSetting { "speed", 1.0 };
constexpr DisplaySetting sensitivitySetting { "sens", 1.0 };
constexpr DisplaySetting lineWeightSetting { "lineW", 1.0 };
constexpr DisplaySetting starsSetting { "stars", 0.6 };

// The layout shape that suits a start-up list of n tiles.
int shapeForTileCount (int n);

} // namespace kavo
