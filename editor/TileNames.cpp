/*
 * Names a tile id from the visual or meter name tables, else "empty".
 */
#include "editor/TileNames.h"

#include "meters/MBase.h"
#include "visuals/VBase.h"

juce::String tileName (int id)
{
    if (id >= 0 && id < kavo::numVisuals)
        return kavo::visualNames[id];
    if (kavo::isMeterId (id))
        return kavo::meterNames[id - kavo::firstMeterId];
    return "empty";
}
