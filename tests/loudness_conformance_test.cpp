#include "meters/MeterState.h"
#include "tools/common/MeasurementChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

// The stereo test signals of EBU Tech 3341 (integrated loudness) and Tech 3342
// (loudness range), run through the measurement chain and the meter update.
// All signals are 1 kHz sines at the same level in both channels.

namespace
{

struct Segment
{
    double dbfs;
    double seconds;
};

struct ConformanceCase
{
    const char* name;
    std::vector<Segment> segments;
    double integrated;      // expected, LUFS; NaN when the case does not state it
    double loudnessRange;   // expected, LU; NaN when the case does not state it
    bool steady;            // momentary and short-term also read the level at the end
};

void PrintTo (const ConformanceCase& c, std::ostream* os) { *os << c.name; }

const double none = std::nan ("");

const ConformanceCase conformanceCases[] = {
    { "Tech3341_1", { { -23.0, 20.0 } }, -23.0, none, true },
    { "Tech3341_2", { { -33.0, 20.0 } }, -33.0, none, true },
    { "Tech3341_3", { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }, -23.0, none, false },
    { "Tech3341_4", { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } },
      -23.0, none, false },
    { "Tech3341_5", { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } }, -23.0, none, false },
    { "Tech3342_1", { { -20.0, 20.0 }, { -30.0, 20.0 } }, none, 10.0, false },
    { "Tech3342_2", { { -20.0, 20.0 }, { -15.0, 20.0 } }, none, 5.0, false },
    { "Tech3342_3", { { -40.0, 20.0 }, { -20.0, 20.0 } }, none, 20.0, false },
    { "Tech3342_4", { { -50.0, 20.0 }, { -35.0, 20.0 }, { -20.0, 20.0 }, { -35.0, 20.0 }, { -50.0, 20.0 } },
      none, 15.0, false },
};

constexpr double integratedTolerance = 0.1;  // LU
constexpr double rangeTolerance = 1.0;       // LU

using Param = std::tuple<ConformanceCase, double>;

struct LoudnessConformance : ::testing::TestWithParam<Param>
{
};

// Feeds the segments one second at a time (a continuous sine whose level steps at
// the segment boundaries) and runs a meter frame after each second.
void run (const ConformanceCase& c, double rate, kavo::MeterState& meters)
{
    auto chain = kavo::dev::makeMeasurementChain (rate);

    HistoryCursor cursor;
    kavo::MeterFrameInputs inputs;
    meters.reset();
    kavo::updateMeterState (meters, cursor, *chain, inputs, 1.0 / 60.0);  // attaches before any audio

    const int chunk = (int) rate;
    std::vector<float> buffer ((size_t) chunk);
    const double step = 2.0 * 3.14159265358979323846 * 1000.0 / rate;
    int64_t sample = 0;
    for (const Segment& segment : c.segments)
    {
        const double amplitude = std::pow (10.0, segment.dbfs / 20.0);
        int64_t remaining = std::llround (segment.seconds * rate);
        while (remaining > 0)
        {
            const int n = (int) std::min<int64_t> (remaining, chunk);
            for (int i = 0; i < n; ++i)
                buffer[(size_t) i] = (float) (amplitude * std::sin (step * (double) (sample + i)));
            chain->process (buffer.data(), buffer.data(), n);
            kavo::updateMeterState (meters, cursor, *chain, inputs, 1.0 / 60.0);
            sample += n;
            remaining -= n;
        }
    }
}

} // namespace

TEST_P (LoudnessConformance, WithinTolerance)
{
    const ConformanceCase& c = std::get<0> (GetParam());
    const double rate = std::get<1> (GetParam());
    kavo::MeterState meters;
    run (c, rate, meters);

    double seconds = 0.0;
    for (const Segment& s : c.segments)
        seconds += s.seconds;
    EXPECT_EQ (meters.history.size(), (size_t) (seconds * 10.0 + 1e-6));  // every block arrived

    if (! std::isnan (c.integrated))
    {
        EXPECT_NEAR (meters.integrated, c.integrated, integratedTolerance);
    }
    if (! std::isnan (c.loudnessRange))
    {
        EXPECT_NEAR (meters.loudnessRange, c.loudnessRange, rangeTolerance);
    }
    if (c.steady)
    {
        EXPECT_NEAR (meters.momentary, c.integrated, integratedTolerance);
        EXPECT_NEAR (meters.shortTerm, c.integrated, integratedTolerance);
    }
}

INSTANTIATE_TEST_SUITE_P (Ebu, LoudnessConformance,
                          ::testing::Combine (::testing::ValuesIn (conformanceCases),
                                              ::testing::Values (44100.0, 48000.0)),
                          [] (const ::testing::TestParamInfo<Param>& p)
                          {
                              return std::string (std::get<0> (p.param).name) + "_"
                                     + std::to_string ((int) std::get<1> (p.param));
                          });
