// Cost of one FeatureAnalyser::analyse per frame, against the frame budget and
// against the real forward transforms it is built on; also the two calls that do
// more than a steady frame: the first call after prepare, and the call after a
// stall of the renderer (two seconds without frames, so it reads the largest
// count of new samples, 65,536).
//
// Twenty seconds of the demo loop (kick, snare, hats, bass, chords; stereo) at
// 48 kHz are played through the measurement chain in 800-sample blocks, one frame per block, as
// the renderer sees them at 60 frames per second; only analyse is timed. The
// references, timed in the same run: the 8192- and 2048-point real forward
// transforms of juce::dsp::FFT and, when FFTW is available, of fftwf with the
// planning flags juce::dsp::FFT uses for it (estimate, unaligned) and with
// measured plans.

#include "engine/FeatureAnalyser.h"
#include "tools/common/DemoLoop.h"
#include "tools/common/MeasurementChain.h"

#if __has_include(<fftw3.h>)
 #include <fftw3.h>
 #define KAVO_BENCH_HAS_FFTW 1
#else
 #define KAVO_BENCH_HAS_FFTW 0
#endif

#if defined(__unix__)
 #include <time.h>
#endif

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
constexpr int blockSize = 800;  // one 60 fps frame at 48 kHz
constexpr int programmeSeconds = 20;
constexpr int warmUpFrames = 120;
constexpr double frameBudgetMs = 1000.0 / 60.0;
constexpr double goalMs = 0.25;

using Clock = std::chrono::steady_clock;

double millisecondsBetween (Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli> (b - a).count();
}

// CPU time of this thread, ms: unlike the wall clock it leaves out the time the
// thread was preempted, which dominates the worst wall-clock call on a busy machine.
double threadCpuMs()
{
#if defined(__unix__)
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec * 1000.0 + (double) ts.tv_nsec * 1e-6;
#else
    return 0.0;
#endif
}

struct Stats
{
    double meanMs = 0.0, worstMs = 0.0, medianMs = 0.0, p99Ms = 0.0;
    int calls = 0;
};

Stats summarise (std::vector<double> times)
{
    Stats s;
    if (times.empty())
        return s;
    s.calls = (int) times.size();
    double sum = 0.0;
    for (double t : times)
        sum += t;
    s.meanMs = sum / (double) times.size();
    std::sort (times.begin(), times.end());
    s.worstMs = times.back();
    s.medianMs = times[times.size() / 2];
    s.p99Ms = times[std::min (times.size() - 1, (size_t) ((double) times.size() * 0.99))];
    return s;
}

struct AnalyseTimes
{
    Stats wall, cpu;
};

AnalyseTimes timeAnalyse (const kavo::dev::StereoSamples& p)
{
    auto chain = kavo::dev::makeMeasurementChain (rate);
    auto analyser = std::make_unique<FeatureAnalyser>();
    analyser->prepare (rate);
    HostInfo host;
    std::vector<double> times, cpuTimes;
    const int frames = (int) p.left.size() / blockSize;
    times.reserve ((size_t) frames);
    cpuTimes.reserve ((size_t) frames);
    double now = 1.0;
    float sink = 0.0f;
    for (int f = 0; f < frames; ++f)
    {
        chain->process (p.left.data() + (size_t) f * blockSize, p.right.data() + (size_t) f * blockSize, blockSize);
        now += 1.0 / 60.0;
        const double cpuStart = threadCpuMs();
        const auto start = Clock::now();
        analyser->analyse (*chain, now, host, 1.0f);
        const auto end = Clock::now();
        const double cpuEnd = threadCpuMs();
        sink += analyser->level + analyser->kick;
        if (f >= warmUpFrames)
        {
            times.push_back (millisecondsBetween (start, end));
            cpuTimes.push_back (cpuEnd - cpuStart);
        }
    }
    if (sink < -1.0f)
        std::printf ("%f\n", sink);
    return { summarise (std::move (times)), summarise (std::move (cpuTimes)) };
}

// The first analyse after prepare, and the one after a stall, each timed on fresh
// analysers (the worst of the repeats counts): the analyser runs steadily on the
// programme first, then the renderer stops for two seconds of audio.
struct SpecialCalls
{
    std::vector<double> first, afterStall;
};

SpecialCalls timeSpecialCalls (const kavo::dev::StereoSamples& p)
{
    constexpr int repeats = 20;
    constexpr int steadyFrames = 30;
    constexpr int stallSamples = (int) rate * 2;
    SpecialCalls calls;
    auto chain = kavo::dev::makeMeasurementChain (rate);
    const size_t length = p.left.size();
    size_t position = 0;
    auto play = [&] (int samples)
    {
        while (samples > 0)
        {
            const int n = std::min (samples, (int) std::min ((size_t) blockSize, length - position));
            chain->process (p.left.data() + position, p.right.data() + position, n);
            position = (position + (size_t) n) % length;
            samples -= n;
        }
    };
    HostInfo host;
    double now = 1.0;
    for (int r = 0; r < repeats; ++r)
    {
        auto analyser = std::make_unique<FeatureAnalyser>();
        analyser->prepare (rate);
        play (blockSize);
        now += 1.0 / 60.0;
        auto start = Clock::now();
        analyser->analyse (*chain, now, host, 1.0f);
        calls.first.push_back (millisecondsBetween (start, Clock::now()));

        for (int f = 0; f < steadyFrames; ++f)
        {
            play (blockSize);
            now += 1.0 / 60.0;
            analyser->analyse (*chain, now, host, 1.0f);
        }
        play (stallSamples);
        now += 2.0;
        start = Clock::now();
        analyser->analyse (*chain, now, host, 1.0f);
        calls.afterStall.push_back (millisecondsBetween (start, Clock::now()));
        if (analyser->newCount != SignalAnalyser::ringSize)
            std::printf ("  (the call after the stall read %d new samples)\n", analyser->newCount);
    }
    return calls;
}

// Mean time of one transform over many calls on a fresh windowed noise frame each
// time (the copy is timed too; it is what analyse does before each transform).
template <typename Transform>
double timeTransform (int size, Transform&& transform)
{
    std::vector<float> source ((size_t) size * 4);
    uint32_t seed = 12345u;
    for (auto& x : source)
    {
        seed = seed * 1664525u + 1013904223u;
        x = (float) (seed >> 8) / 16777216.0f - 0.5f;
    }
    std::vector<float> buffer ((size_t) size * 2 + 2);
    const int calls = std::max (200, (1 << 22) / size);
    double best = 1e30;
    for (int pass = 0; pass < 3; ++pass)
    {
        const auto start = Clock::now();
        for (int c = 0; c < calls; ++c)
        {
            const float* in = source.data() + (size_t) (c % 3) * (size_t) size;
            std::copy (in, in + size, buffer.begin());
            std::fill (buffer.begin() + size, buffer.end(), 0.0f);
            transform (buffer.data());
        }
        best = std::min (best, millisecondsBetween (start, Clock::now()) / calls);
    }
    return best;
}

double timeJuceFft (int order)
{
    juce::dsp::FFT fft (order);
    return timeTransform (1 << order, [&fft] (float* data) { fft.performRealOnlyForwardTransform (data, true); });
}

#if KAVO_BENCH_HAS_FFTW
double timeFftw (int size, unsigned flags)
{
    std::vector<float> planIn ((size_t) size * 2 + 2);
    auto* planOut = reinterpret_cast<fftwf_complex*> (planIn.data());
    fftwf_plan plan = fftwf_plan_dft_r2c_1d (size, planIn.data(), planOut, flags);
    const double ms = timeTransform (size, [plan] (float* data)
    {
        fftwf_execute_dft_r2c (plan, data, reinterpret_cast<fftwf_complex*> (data));
    });
    fftwf_destroy_plan (plan);
    return ms;
}
#endif

const char* juceEngineName()
{
#if JUCE_DSP_USE_STATIC_FFTW
    return "FFTW (fftw3f linked into the build, JUCE_DSP_USE_STATIC_FFTW=1)";
#elif JUCE_DSP_USE_SHARED_FFTW
    return "FFTW if libfftw3f.so loads at run time, else JUCE's built-in engine (JUCE_DSP_USE_SHARED_FFTW=1)";
#elif JUCE_DSP_USE_INTEL_MKL
    return "Intel MKL (JUCE_DSP_USE_INTEL_MKL=1)";
#elif JUCE_MAC || JUCE_IOS
    return "Apple vDSP";
#else
    return "JUCE's built-in engine (a complex FFT of the real input)";
#endif
}
} // namespace

int main()
{
    const kavo::dev::StereoSamples programme = kavo::dev::demoLoop (programmeSeconds * kavo::dev::demoLoopSampleRate);

    const double juceLong = timeJuceFft (13), juceShort = timeJuceFft (11);
    const AnalyseTimes times = timeAnalyse (programme);
    const Stats& analyse = times.wall;
    const double juceFrame = juceLong + 2.0 * juceShort;  // the three transforms of one frame

    std::printf ("FeatureAnalyser::analyse at %.0f Hz, %d new samples per frame (60 fps), %d frames timed\n",
                 rate, blockSize, analyse.calls);
    std::printf ("  juce::dsp::FFT engine in this build: %s\n", juceEngineName());
    std::printf ("  per call: mean %.4f ms, median %.4f ms, 99th percentile %.4f ms, worst %.4f ms\n",
                 analyse.meanMs, analyse.medianMs, analyse.p99Ms, analyse.worstMs);
#if defined(__unix__)
    std::printf ("  thread CPU time per call: mean %.4f ms, worst %.4f ms (leaves out preemption; worst figures are noisy on a busy machine)\n",
                 times.cpu.meanMs, times.cpu.worstMs);
#endif
    std::printf ("  share of the %.1f ms frame budget: mean %.2f %%, worst %.2f %%\n", frameBudgetMs,
                 100.0 * analyse.meanMs / frameBudgetMs, 100.0 * analyse.worstMs / frameBudgetMs);
    // On one core the thread's CPU time is the figure that counts; the wall clock
    // adds whatever else the machine was doing.
    const bool haveCpuTime = times.cpu.calls > 0 && times.cpu.meanMs > 0.0;
    const double goalBasisMs = haveCpuTime ? times.cpu.meanMs : analyse.meanMs;
    std::printf ("  goal: at most %.2f ms per call on one core: %s mean is %.2f x the goal (%s)\n", goalMs,
                 haveCpuTime ? "CPU-time" : "wall-clock", goalBasisMs / goalMs,
                 goalBasisMs <= goalMs ? "met" : "NOT met");

    const SpecialCalls special = timeSpecialCalls (programme);
    const Stats first = summarise (special.first), afterStall = summarise (special.afterStall);
    std::printf ("  first call after prepare: median %.4f ms, worst %.4f ms of %d (%.2f x the mean frame, %.2f %% of the frame budget)\n",
                 first.medianMs, first.worstMs, first.calls, first.worstMs / analyse.meanMs,
                 100.0 * first.worstMs / frameBudgetMs);
    std::printf ("  call after a 2 s stall (65,536 new samples): median %.4f ms, worst %.4f ms of %d (%.2f x the mean frame, %.2f %% of the frame budget)\n",
                 afterStall.medianMs, afterStall.worstMs, afterStall.calls, afterStall.worstMs / analyse.meanMs,
                 100.0 * afterStall.worstMs / frameBudgetMs);

    std::printf ("real forward transforms, mean per call (copy of a frame into the buffer included):\n");
    std::printf ("  juce::dsp::FFT        8192: %.4f ms   2048: %.4f ms\n", juceLong, juceShort);
    std::printf ("  analyse / (one 8192 + two 2048 juce::dsp::FFT transforms) = %.2f\n", analyse.meanMs / juceFrame);

#if KAVO_BENCH_HAS_FFTW
    const double estimateLong = timeFftw (8192, FFTW_ESTIMATE | FFTW_UNALIGNED);
    const double estimateShort = timeFftw (2048, FFTW_ESTIMATE | FFTW_UNALIGNED);
    const double measureLong = timeFftw (8192, FFTW_MEASURE);
    const double measureShort = timeFftw (2048, FFTW_MEASURE);
    std::printf ("  fftwf estimate+unaligned 8192: %.4f ms   2048: %.4f ms   (as juce::dsp::FFT plans FFTW)\n",
                 estimateLong, estimateShort);
    std::printf ("  fftwf measured plans   8192: %.4f ms   2048: %.4f ms\n", measureLong, measureShort);
    std::printf ("  juce::dsp::FFT / fftwf (estimate+unaligned): 8192 %.2f, 2048 %.2f\n", juceLong / estimateLong,
                 juceShort / estimateShort);
    std::printf ("  analyse / (one 8192 + two 2048 fftwf transforms) = %.2f\n",
                 analyse.meanMs / (estimateLong + 2.0 * estimateShort));
#else
    std::printf ("  fftwf: not available in this build (no fftw3.h)\n");
#endif
    return 0;
}
