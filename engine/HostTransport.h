#pragma once

// The range of host transport values that a real host reports. A value outside it
// (a tempo of 1e308 or of zero, a position of 1e300 quarter notes) is treated as
// not reported: taken in, it would leave the beat clock's phases NaN or stuck for
// good. NaN fails both tests.
constexpr double minHostTempo = 1.0;       // beats per minute
constexpr double maxHostTempo = 1000.0;
constexpr double maxHostPosition = 1.0e6;  // quarter notes either side of zero; the
                                           // clock's single-precision phases still
                                           // resolve sixteenths there

inline bool isPlausibleTempo (double bpm) noexcept
{
    return bpm >= minHostTempo && bpm <= maxHostTempo;
}

inline bool isPlausiblePosition (double ppq) noexcept
{
    return ppq >= -maxHostPosition && ppq <= maxHostPosition;
}
