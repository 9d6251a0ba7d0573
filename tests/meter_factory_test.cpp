// The meter factory over every meter id, its neighbours and ids far outside:
// each id gives its class (the numbers meter for every id outside the table),
// the tile names line up with the ids, and no meter tile of the canvas stays
// empty.

#include "engine/KavoProcessor.h"
#include "meters/M_Balance.h"
#include "meters/M_CorrHist.h"
#include "meters/M_Dynamics.h"
#include "meters/M_Gonio.h"
#include "meters/M_Level.h"
#include "meters/M_LoudHist.h"
#include "meters/M_Loudness.h"
#include "meters/M_Numbers.h"
#include "meters/M_Scope.h"
#include "meters/M_Spectrogram.h"
#include "meters/M_Spectrum.h"
#include "meters/M_Status.h"
#include "meters/M_TruePeak.h"
#include "meters/M_Width.h"
#include "render/Canvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace kavo;

namespace
{

// Gives true only when the content's dynamic type is T or derives from it; a null content gives
// false.
template <typename T>
bool isA (const Content* content)
{
    return dynamic_cast<const T*> (content) != nullptr;
}

struct MeterCase
{
    int id;
    // Points at one isA instantiation, so each row carries its own class check.
    bool (*is) (const Content*);
    const char* className;
    const char* name;  // tile name, nullptr outside 100..113
};

// Ids 100 to 113 each have their own class and name. The neighbours 99 and 114, and the far ids
// down to INT_MIN and up to INT_MAX, all fall back to M_Numbers without a name.
const MeterCase meterCases[] = {
    { 99, isA<M_Numbers>, "M_Numbers", nullptr },
    { 100, isA<M_Level>, "M_Level", "level" },
    { 101, isA<M_TruePeak>, "M_TruePeak", "true peak" },
    { 102, isA<M_Loudness>, "M_Loudness", "loudness" },
    { 103, isA<M_LoudHist>, "M_LoudHist", "loudness history" },
    { 104, isA<M_Spectrum>, "M_Spectrum", "spectrum" },
    { 105, isA<M_Spectrogram>, "M_Spectrogram", "spectrogram" },
    { 106, isA<M_Gonio>, "M_Gonio", "goniometer" },
    { 107, isA<M_CorrHist>, "M_CorrHist", "correlation" },
    { 108, isA<M_Width>, "M_Width", "stereo width" },
    { 109, isA<M_Scope>, "M_Scope", "oscilloscope" },
    { 110, isA<M_Dynamics>, "M_Dynamics", "dynamics" },
    { 111, isA<M_Status>, "M_Status", "status" },
    { 112, isA<M_Balance>, "M_Balance", "tonal balance" },
    { 113, isA<M_Numbers>, "M_Numbers", "numbers" },
    { 114, isA<M_Numbers>, "M_Numbers", nullptr },
    { -1, isA<M_Numbers>, "M_Numbers", nullptr },
    { 0, isA<M_Numbers>, "M_Numbers", nullptr },
    { 35, isA<M_Numbers>, "M_Numbers", nullptr },
    { 1000, isA<M_Numbers>, "M_Numbers", nullptr },
    { INT_MIN, isA<M_Numbers>, "M_Numbers", nullptr },
    { INT_MAX, isA<M_Numbers>, "M_Numbers", nullptr },
};

} // namespace

TEST (MeterFactory, EveryIdGivesItsClassAndUnknownIdsTheNumbersMeter)
{
    for (const auto& c : meterCases)
    {
        // createMeter must return a meter for every id, including ids far outside the table.
        const auto meter = createMeter (c.id);
        ASSERT_NE (meter, nullptr) << c.id;
        EXPECT_TRUE (c.is (meter.get())) << c.id << " is not " << c.className;
        EXPECT_NE (dynamic_cast<const MBase*> (meter.get()), nullptr) << c.id;
        if (c.name != nullptr)
        {
            ASSERT_TRUE (isMeterId (c.id));
            // meterNames is indexed by the offset from firstMeterId, so its entries must follow
            // the id order of the table.
            EXPECT_EQ (std::string (meterNames[c.id - firstMeterId]), c.name) << c.id;
        }
        else
        {
            EXPECT_FALSE (isMeterId (c.id)) << c.id;
        }
    }
}

TEST (MeterFactory, NoMeterTileOfTheCanvasIsEmpty)
{
    KavoProcessor processor;
    // The processor is prepared at 48000 Hz with 512-sample blocks before the canvas is built on
    // it.
    processor.prepareToPlay (48000.0, 512);
    Canvas canvas (&processor);
    std::vector<int> ids;
    for (int id = firstMeterId; id < firstMeterId + numMeters; ++id)
        ids.push_back (id);
    // setTiles only requests the ids. The slots are filled by applyTileChanges, so they are
    // checked after that call.
    canvas.setTiles (ids);
    canvas.applyTileChanges();

    ASSERT_EQ (canvas.tileSlots.size(), ids.size());
    for (const auto& slot : canvas.tileSlots)
    {
        EXPECT_TRUE (isMeterId (slot.id));
        // Every slot must hold MBase content; an empty slot would fail here.
        EXPECT_NE (dynamic_cast<const MBase*> (slot.content.get()), nullptr) << slot.id;
    }
}
