#pragma once

#include "engine/HistoryRecord.h"

namespace kavo
{

// The values of a history record that the meters plot through MBase::plotHistory.
float historyMomentary (const HistoryRecord* record);
float historyShortTerm (const HistoryRecord* record);
float historyCorrelation (const HistoryRecord* record);
float historyPeakToShortTerm (const HistoryRecord* record);

} // namespace kavo
