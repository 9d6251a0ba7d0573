/*
 * Four accessors, each returning one field of the record it is given, so MBase::plotHistory can
 * plot any of them.
 */
#include "meters/HistoryAccessors.h"

namespace kavo
{

float historyMomentary (const HistoryRecord* record) { return record->momentaryLufs; }
float historyShortTerm (const HistoryRecord* record) { return record->shortTermLufs; }
float historyCorrelation (const HistoryRecord* record) { return record->correlation; }
float historyPeakToShortTerm (const HistoryRecord* record) { return record->peakToShortTerm; }

} // namespace kavo
