// Throughput of the measurement chain against libebur128 on the same audio.
//
// Ten minutes of generated stereo audio at 48 kHz (a 30 s programme played 20
// times: tones, noise and a slowly moving level, so gating and the loudness
// range have something to do) are fed in 512-sample blocks to
// SignalAnalyser::process (planar, as the processor hands it over) and to
// libebur128 with momentary, short-term, integrated, loudness range, true-peak
// and sample-peak measurement (interleaved, its own input format). libebur128
// computes integrated loudness and range too, so KAVO's side includes the meter
// update that does (one frame per second of audio, taking that second's ten
// records). Each side runs three times, alternating; the fastest pass counts.

#include "engine/SignalAnalyser.h"
#include "meters/MeterState.h"
#include "tools/common/MeasurementChain.h"

#include <ebur128.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int programmeSeconds = 30;
constexpr int totalSeconds = 600;
constexpr int passes = 3;
constexpr double twoPi = 6.283185307179586;

struct Programme
{
    std::vector<float> left, right, interleaved;
};

Programme makeProgramme()
{
    const int length = (int) rate * programmeSeconds;
    Programme p;
    p.left.resize ((size_t) length);
    p.right.resize ((size_t) length);
    p.interleaved.resize ((size_t) length * 2);
    uint32_t seed = 0x9e3779b9u;
    auto noise = [&seed]
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return (float) (seed / 4294967295.0 * 2.0 - 1.0);
    };
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double level = 0.05 + 0.45 * (0.5 + 0.5 * std::sin (twoPi * t / 7.0));  // ~ -26..0 dB swell
        const double tone = 0.5 * std::sin (twoPi * 220.0 * t) + 0.3 * std::sin (twoPi * 3150.0 * t);
        const float common = noise() * 0.3f;
        p.left[(size_t) i] = (float) (level * (tone + common + 0.2 * noise()));
        p.right[(size_t) i] = (float) (level * (0.8 * tone + common + 0.2 * noise()));
        p.interleaved[(size_t) (2 * i)] = p.left[(size_t) i];
        p.interleaved[(size_t) (2 * i + 1)] = p.right[(size_t) i];
    }
    return p;
}

using Clock = std::chrono::steady_clock;

double seconds (Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double> (b - a).count();
}

struct KavoResult
{
    double seconds = 0.0;
    float momentary = 0.0f, shortTerm = 0.0f, maxTruePeakDb = -120.0f, integrated = 0.0f, range = 0.0f;
    size_t records = 0;
};

KavoResult runKavo (const Programme& p, SignalAnalyser& chain, kavo::MeterState& meters)
{
    chain.prepare (rate);
    HistoryCursor cursor;
    meters.reset();
    kavo::MeterFrameInputs inputs;
    KavoResult result;
    const int length = (int) p.left.size();
    const int repeats = totalSeconds / programmeSeconds;
    const int frameLength = (int) rate;  // one meter frame per second of audio

    const auto start = Clock::now();
    for (int r = 0; r < repeats; ++r)
    {
        for (int i = 0; i < length; i += blockSize)
        {
            const int n = std::min (blockSize, length - i);
            chain.process (p.left.data() + i, p.right.data() + i, n);
            if ((i + n) % frameLength < blockSize)
                kavo::updateMeterState (meters, cursor, chain, inputs, 1.0 / 60.0);
        }
    }
    kavo::updateMeterState (meters, cursor, chain, inputs, 1.0 / 60.0);
    result.seconds = seconds (start, Clock::now());
    result.momentary = chain.momentaryLufs.load();
    result.shortTerm = chain.shortTermLufs.load();
    result.maxTruePeakDb = meters.loudness.maxTruePeak;
    result.integrated = meters.integrated;
    result.range = meters.loudnessRange;
    result.records = (size_t) meters.loudness.momentaryCount;  // every record carries a momentary value
    return result;
}

struct EburResult
{
    double seconds = 0.0;
    double momentary = 0.0, shortTerm = 0.0, integrated = 0.0, range = 0.0;
    double truePeak[2] = {}, samplePeak[2] = {};
};

EburResult runEbur (const Programme& p)
{
    EburResult result;
    const int modes = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA
                    | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK;
    ebur128_state* state = ebur128_init (2, (unsigned long) rate, modes);
    if (state == nullptr)
        return result;
    const int length = (int) p.left.size();
    const int repeats = totalSeconds / programmeSeconds;

    const auto start = Clock::now();
    for (int r = 0; r < repeats; ++r)
        for (int i = 0; i < length; i += blockSize)
        {
            const int n = std::min (blockSize, length - i);
            ebur128_add_frames_float (state, p.interleaved.data() + 2 * i, (size_t) n);
        }
    // The results are part of the work: integrated loudness and range are computed here.
    ebur128_loudness_momentary (state, &result.momentary);
    ebur128_loudness_shortterm (state, &result.shortTerm);
    ebur128_loudness_global (state, &result.integrated);
    ebur128_loudness_range (state, &result.range);
    for (unsigned c = 0; c < 2; ++c)
    {
        ebur128_true_peak (state, c, &result.truePeak[c]);
        ebur128_sample_peak (state, c, &result.samplePeak[c]);
    }
    result.seconds = seconds (start, Clock::now());
    ebur128_destroy (&state);
    return result;
}

double dbOf (double linear)
{
    return linear > 1e-12 ? 20.0 * std::log10 (linear) : -120.0;
}
} // namespace

int main()
{
    const Programme programme = makeProgramme();
    auto chain = std::make_unique<SignalAnalyser>();
    auto meters = std::make_unique<kavo::MeterState>();

    KavoResult bestKavo;
    EburResult bestEbur;
    bestKavo.seconds = bestEbur.seconds = 1e30;
    for (int pass = 0; pass < passes; ++pass)
    {
        const KavoResult k = runKavo (programme, *chain, *meters);
        const EburResult e = runEbur (programme);
        if (k.seconds < bestKavo.seconds)
            bestKavo = k;
        if (e.seconds < bestEbur.seconds)
            bestEbur = e;
    }

    const double audioSeconds = (double) totalSeconds;
    const double kavoSpeed = audioSeconds / bestKavo.seconds;
    const double eburSpeed = audioSeconds / bestEbur.seconds;

    std::printf ("measurement chain vs libebur128: %d s of stereo audio at %.0f Hz in %d-sample blocks, best of %d\n",
                 totalSeconds, rate, blockSize, passes);
    std::printf ("  KAVO (process + meter update) %8.3f s  %8.0f x real time\n", bestKavo.seconds, kavoSpeed);
    std::printf ("  libebur128 (M S I LRA TP SP)  %8.3f s  %8.0f x real time\n", bestEbur.seconds, eburSpeed);
    std::printf ("  ratio KAVO / libebur128: %.2f (goal: at least 4)\n", kavoSpeed / eburSpeed);
    std::printf ("results at the end (KAVO | libebur128):\n");
    std::printf ("  momentary   %8.2f | %8.2f LUFS\n", bestKavo.momentary, bestEbur.momentary);
    std::printf ("  short-term  %8.2f | %8.2f LUFS\n", bestKavo.shortTerm, bestEbur.shortTerm);
    std::printf ("  integrated  %8.2f | %8.2f LUFS\n", bestKavo.integrated, bestEbur.integrated);
    std::printf ("  range       %8.2f | %8.2f LU\n", bestKavo.range, bestEbur.range);
    std::printf ("  true peak   %8.2f | %8.2f dBTP (largest history record | largest channel)\n", bestKavo.maxTruePeakDb,
                 dbOf (std::max (bestEbur.truePeak[0], bestEbur.truePeak[1])));
    std::printf ("  sample peak          | %8.2f dBFS\n", dbOf (std::max (bestEbur.samplePeak[0], bestEbur.samplePeak[1])));
    std::printf ("  KAVO history records: %zu\n", bestKavo.records);
    return 0;
}
