/*
 * The table of loudness targets, each a name with two numbers; the last entry, "No target", holds
 * zero for both.
 */
#include "meters/MeterState.h"

namespace kavo
{

const LoudnessTarget loudnessTargets[numLoudnessTargets] = {
    { "Spotify", -14.0f, -1.0f },
    { "Apple Music", -16.0f, -1.0f },
    { "YouTube", -14.0f, -1.0f },
    { "Amazon Music", -14.0f, -2.0f },
    { "Tidal", -14.0f, -1.0f },
    { "Deezer", -15.0f, -1.0f },
    { "Club", -7.0f, -0.3f },
    { "Broadcast R128", -23.0f, -1.0f },
    { "No target", 0.0f, 0.0f },
};

} // namespace kavo
