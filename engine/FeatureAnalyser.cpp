#include "engine/FeatureAnalyser.h"

#include "engine/Decibels.h"
#include "engine/HostTransport.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint64_t ringMask = SignalAnalyser::ringMask;
constexpr int64_t maxNewSamples = SignalAnalyser::ringSize;
constexpr int lastBin = FeatureAnalyser::numMagnitudes - 1;  // 4096

// Edges of the eight stereo-width bands, Hz.
constexpr float widthEdges[FeatureAnalyser::numWidthBands + 1] = { 20.0f, 80.0f, 160.0f, 320.0f, 640.0f,
                                                                   1300.0f, 2500.0f, 5000.0f, 20000.0f };

// One step of first-order smoothing at a rate per second.
inline void smoothTowards (float& value, float target, float rate, float dt) noexcept
{
    value += (target - value) * std::min (1.0f, rate * dt);
}

// A bin number for the band tables. Bands above the Nyquist frequency of a low
// rate are pinned just past the last bin so every loop stays in range.
inline int toBin (double bin) noexcept
{
    if (! (bin > 0.0))
        return 0;
    return (int) std::min (bin, (double) lastBin + 1.0);
}

// Largest magnitude over bins lo..hi inclusive, nothing past the last bin.
inline float largestMagnitude (const float* mags, int lo, int hi) noexcept
{
    float v = 0.0f;
    for (int j = std::max (lo, 0); j <= std::min (hi, lastBin); ++j)
        v = std::max (v, mags[j]);
    return v;
}
} // namespace

FeatureAnalyser::FeatureAnalyser() = default;
FeatureAnalyser::~FeatureAnalyser() = default;

void FeatureAnalyser::prepare (double rate)
{
    sampleRate = isUsableSampleRate (rate) ? rate : 48000.0;

    windowLong.assign ((size_t) fftSizeLong, 0.0f);
    windowShort.assign ((size_t) fftSizeShort, 0.0f);
    using Window = juce::dsp::WindowingFunction<float>;
    Window::fillWindowingTables (windowLong.data(), (size_t) fftSizeLong, Window::hann, false);
    Window::fillWindowingTables (windowShort.data(), (size_t) fftSizeShort, Window::hann, false);

    double windowSum = 0.0;
    for (float w : windowLong)
        windowSum += w;
    windowGainLong = (float) (2.0 / windowSum);

    fftBuffer.assign ((size_t) fftSizeLong * 2, 0.0f);
    fftBufferL.assign ((size_t) fftSizeShort * 2, 0.0f);
    fftBufferR.assign ((size_t) fftSizeShort * 2, 0.0f);
    magnitudes.assign ((size_t) numMagnitudes, 0.0f);

    for (int k = 0; k < numBands; ++k)
    {
        const float a = 20.0f * std::pow (1000.0f, (float) k / (float) numBands);
        const float c = 20.0f * std::pow (1000.0f, (float) (k + 1) / (float) numBands);
        bandFreq[k] = std::sqrt (a * c);
        bandBinLo[k] = toBin (std::floor ((double) (a * (float) fftSizeLong) / sampleRate));
        bandBinHi[k] = toBin (std::ceil ((double) (c * (float) fftSizeLong) / sampleRate));
    }

    for (int i = 0; i < numDisplayPoints; ++i)
    {
        const float f = 20.0f * std::pow (1000.0f, (float) i / (float) (numDisplayPoints - 1));
        displayFreq[i] = f;
        spectrumSmooth[i] = -100.0f;
        spectrumPeak[i] = -100.0f;
        displayBin[i] = f * (float) fftSizeLong / (float) sampleRate;
    }

    lastWritePos = -1;
}

float FeatureAnalyser::bandMean (float lo, float hi) const noexcept
{
    float sum = 0.0f;
    int count = 0;
    for (int k = 0; k < numBands; ++k)
    {
        if (bandFreq[k] >= lo && bandFreq[k] < hi)
        {
            sum += bandFast[k];
            ++count;
        }
    }
    return count > 0 ? sum / (float) count : 0.0f;
}

void FeatureAnalyser::analyse (const SignalAnalyser& chain, double now, const HostInfo& host, float sensitivity)
{
    // Rate change (or a missing prepare): rebuild the tables. Unusable rates are ignored.
    const double chainRate = chain.sampleRate.load();
    if (isUsableSampleRate (chainRate) && std::abs (chainRate - sampleRate) > 1.0)
        prepare (chainRate);
    else if (magnitudes.size() != (size_t) numMagnitudes)
        prepare (sampleRate);

    if (lastTime > 0.0)
        dt = std::clamp (now - lastTime, 0.001, 0.1);
    else
        dt = 1.0 / 60.0;
    lastTime = now;
    const float dtf = (float) dt;

    const uint64_t pos = chain.ringWritePos.load (std::memory_order_acquire);
    readNewSamples (chain, pos);
    copyWaveforms (chain, pos);
    measureLevel (sensitivity, dtf);
    transformSpectrum (chain, pos);
    const float bass = updateBands (sensitivity, dtf);
    updatePulses (bass, now, dtf);
    updateDisplaySpectrum (dtf);
    updateStereo (dtf);
    advanceBeatClock (host);
}

void FeatureAnalyser::readNewSamples (const SignalAnalyser& chain, uint64_t pos) noexcept
{
    // A position behind the last one (another chain) counts as nothing new.
    int64_t count = lastWritePos >= 0 ? (int64_t) pos - lastWritePos : 0;
    count = std::clamp (count, (int64_t) 0, maxNewSamples);
    newCount = (int) count;
    newMin = newMax = newRms = 0.0f;
    if (count > 0)
    {
        const float* ringL = chain.ringL.data();
        const float* ringR = chain.ringR.data();
        double sumSquares = 0.0;
        const uint64_t first = pos - (uint64_t) count;
        for (int64_t j = 0; j < count; ++j)
        {
            const size_t index = (size_t) ((first + (uint64_t) j) & ringMask);
            const float m = (ringR[index] + ringL[index]) * 0.5f;
            newMin = std::min (newMin, m);
            newMax = std::max (newMax, m);
            sumSquares += (double) m * m;
        }
        newRms = (float) std::sqrt (sumSquares / (double) count);
    }
    lastWritePos = (int64_t) pos;
}

void FeatureAnalyser::copyWaveforms (const SignalAnalyser& chain, uint64_t pos) noexcept
{
    const float* ringL = chain.ringL.data();
    const float* ringR = chain.ringR.data();
    for (int j = 0; j < waveSize; ++j)
    {
        const size_t index = (size_t) ((pos - (uint64_t) waveSize + (uint64_t) j) & ringMask);
        waveL[j] = ringL[index];
        waveR[j] = ringR[index];
        waveMono[j] = (waveL[j] + waveR[j]) * 0.5f;
    }
    for (int j = 0; j < longSize; ++j)
    {
        const size_t index = (size_t) ((pos - (uint64_t) longSize + (uint64_t) j) & ringMask);
        longL[j] = ringL[index];
        longR[j] = ringR[index];
    }
}

void FeatureAnalyser::measureLevel (float sensitivity, float dtf) noexcept
{
    float largest = 0.0f;
    double sumSquares = 0.0;
    for (int j = waveSize - 1024; j < waveSize; ++j)
    {
        const float m = waveMono[j];
        largest = std::max (largest, std::abs (m));
        sumSquares += (double) m * m;
    }
    peak = largest;
    // -48 dBFS RMS reads 0 and 0 dBFS reads 1; each step of sensitivity adds 8 dB.
    const float db = levelDb (std::sqrt (sumSquares / 1024.0));
    const float target = std::clamp (((sensitivity - 1.0f) * 8.0f + db + 48.0f) / 48.0f, 0.0f, 1.0f);
    smoothTowards (level, target, target > level ? 30.0f : 6.0f, dtf);
}

void FeatureAnalyser::transformSpectrum (const SignalAnalyser& chain, uint64_t pos) noexcept
{
    const float* ringL = chain.ringL.data();
    const float* ringR = chain.ringR.data();
    float* buffer = fftBuffer.data();
    for (int j = 0; j < fftSizeLong; ++j)
    {
        const size_t index = (size_t) ((pos - (uint64_t) fftSizeLong + (uint64_t) j) & ringMask);
        buffer[j] = (ringL[index] + ringR[index]) * 0.5f * windowLong[(size_t) j];
    }
    std::fill (buffer + fftSizeLong, buffer + 2 * fftSizeLong, 0.0f);
    fftLong.performRealOnlyForwardTransform (buffer, true);

    // Scaled so that a full-scale sine centred on a bin reads 1. A bin that
    // overflows (samples near the float limit) reads as silence, as the
    // measurement chain reads non-finite samples.
    float* mags = magnitudes.data();
    for (int k = 0; k < numMagnitudes; ++k)
    {
        const float re = buffer[2 * k];
        const float im = buffer[2 * k + 1];
        const float m = std::sqrt (re * re + im * im) * windowGainLong;
        mags[k] = std::isfinite (m) ? m : 0.0f;
    }
}

float FeatureAnalyser::updateBands (float sensitivity, float dtf) noexcept
{
    const float* mags = magnitudes.data();
    const float binsPerHz = (float) fftSizeLong / (float) sampleRate;
    flux = 0.0f;
    float sumRaw = 0.0f, sumWeighted = 0.0f, bassSum = 0.0f;
    int bassCount = 0;
    for (int k = 0; k < numBands; ++k)
    {
        const int lo = bandBinLo[k];
        const int hi = std::max (lo + 1, bandBinHi[k]);
        float v;
        if (lo >= lastBin)
        {
            // The band starts at or above half the rate: no bin lies in it.
            v = 0.0f;
        }
        else if (hi - lo > 2)
        {
            v = largestMagnitude (mags, lo, hi);
        }
        else
        {
            // Narrow band: interpolate the spectrum at its centre.
            const float b = bandFreq[k] * binsPerHz;
            const int i0 = (int) b;
            const float frac = b - (float) i0;
            v = (1.0f - frac) * mags[std::min (i0, lastBin - 1)] + frac * mags[std::min (i0 + 1, lastBin)];
        }

        // +3 dB per octave above 100 Hz, so that a pink spectrum reads flat; at
        // 100 Hz -63 dB reads 0 and -3 dB reads 1; sensitivity adds 10 dB a step.
        const float db = levelDb (v);
        const float tilt = 3.0f * std::log2 (bandFreq[k] / 100.0f);
        const float t = std::clamp ((tilt + db + 63.0f + (sensitivity - 1.0f) * 10.0f) / 60.0f, 0.0f, 1.0f);
        const float raw = t * t * (3.0f - 2.0f * t);
        bandRaw[k] = raw;

        if (raw > prevBandRaw[k])
            flux += raw - prevBandRaw[k];
        prevBandRaw[k] = raw;

        if (raw > bandFast[k])
            smoothTowards (bandFast[k], raw, 40.0f, dtf);
        else
            bandFast[k] = std::max (bandFast[k] - 2.6f * dtf, raw);

        bandPeak[k] = raw > bandPeak[k] ? raw : std::max (bandPeak[k] - 0.7f * dtf, raw);
        smoothTowards (bandSlow[k], raw, 3.0f, dtf);

        sumRaw += raw;
        sumWeighted += (float) k * raw;
        if (bandFreq[k] < 130.0f)
        {
            bassSum += raw;
            ++bassCount;
        }
    }

    smoothTowards (centroid, sumRaw > 0.001f ? sumWeighted / sumRaw / (float) (numBands - 1) : 0.5f, 4.0f, dtf);

    smoothTowards (low, bandMean (20.0f, 150.0f), 18.0f, dtf);
    smoothTowards (mid, bandMean (150.0f, 2000.0f), 18.0f, dtf);
    smoothTowards (high, bandMean (2000.0f, 20000.0f), 18.0f, dtf);
    energy = 0.5f * low + 0.3f * mid + 0.2f * high;

    return bassCount > 0 ? bassSum / (float) bassCount : 0.0f;
}

void FeatureAnalyser::updatePulses (float bass, double now, float dtf) noexcept
{
    // A kick is a rising bass value well above its average, an onset a flux well
    // above its average; each has a hold-off against double triggers.
    smoothTowards (bassAverage, bass, 2.5f, dtf);
    smoothTowards (fluxAverage, flux, 2.5f, dtf);

    if (bass > 1.18f * bassAverage + 0.04f && bass > prevBass && now - lastKickTime > 0.13)
    {
        lastKickTime = now;
        kick = 1.0f;
    }
    else
    {
        kick *= std::exp (-7.0f * dtf);
    }
    prevBass = bass;

    if (flux > 1.6f * fluxAverage + 0.06f && now - lastOnsetTime > 0.07)
    {
        lastOnsetTime = now;
        onset = 1.0f;
    }
    else
    {
        onset *= std::exp (-10.0f * dtf);
    }

    if (bass > bassEnv)
        smoothTowards (bassEnv, bass, 50.0f, dtf);
    else
        bassEnv = std::max (bassEnv - 1.8f * dtf, bass);
}

void FeatureAnalyser::updateDisplaySpectrum (float dtf) noexcept
{
    // Interpolated where the points are dense, the largest bin where a point
    // spans several bins.
    const float* mags = magnitudes.data();
    for (int i = 0; i < numDisplayPoints; ++i)
    {
        const float b = displayBin[i];
        const int i0 = std::min ((int) b, lastBin - 1);
        float v;
        if (i > 0 && b - displayBin[i - 1] > 1.5f)
        {
            v = largestMagnitude (mags, (int) displayBin[i - 1], i0 + 1);
        }
        else
        {
            const float frac = b - (float) i0;
            v = (1.0f - frac) * mags[i0] + frac * mags[i0 + 1];
        }

        const float db = std::max (levelDb (v), -100.0f);
        spectrumRaw[i] = db;
        // A smoothed value that left the finite numbers would never come back.
        if (! std::isfinite (spectrumSmooth[i] + spectrumPeak[i]))
            spectrumSmooth[i] = spectrumPeak[i] = db;
        smoothTowards (spectrumSmooth[i], db, db > spectrumSmooth[i] ? 45.0f : 9.0f, dtf);
        // Not held at db: for one frame the peak may lie just below the current value.
        spectrumPeak[i] = db > spectrumPeak[i] ? db : spectrumPeak[i] - 5.0f * dtf;
    }
}

void FeatureAnalyser::updateStereo (float dtf) noexcept
{
    // Width per band from the side and mid energies of the newest 2048 samples.
    float* bufL = fftBufferL.data();
    float* bufR = fftBufferR.data();
    for (int j = 0; j < fftSizeShort; ++j)
    {
        bufL[j] = waveL[j] * windowShort[(size_t) j];
        bufR[j] = waveR[j] * windowShort[(size_t) j];
    }
    std::fill (bufL + fftSizeShort, bufL + 2 * fftSizeShort, 0.0f);
    std::fill (bufR + fftSizeShort, bufR + 2 * fftSizeShort, 0.0f);
    fftShort.performRealOnlyForwardTransform (bufL, true);
    fftShort.performRealOnlyForwardTransform (bufR, true);

    const double binsPerHz = (double) fftSizeShort / sampleRate;
    for (int band = 0; band < numWidthBands; ++band)
    {
        // Truncated bin edges within bins 1..1023 (no DC).
        const int lo = std::max (1, (int) std::min ((double) widthEdges[band] * binsPerHz, 1024.0));
        const int hi = (int) std::min ((double) widthEdges[band + 1] * binsPerHz, 1024.0);
        double midEnergy = 0.0, sideEnergy = 0.0;
        for (int j = lo; j < hi; ++j)
        {
            const float lRe = bufL[2 * j], lIm = bufL[2 * j + 1];
            const float rRe = bufR[2 * j], rIm = bufR[2 * j + 1];
            const float mRe = (lRe + rRe) * 0.5f, mIm = (lIm + rIm) * 0.5f;
            const float sRe = (lRe - rRe) * 0.5f, sIm = (lIm - rIm) * 0.5f;
            midEnergy += (double) (mRe * mRe + mIm * mIm);
            sideEnergy += (double) (sRe * sRe + sIm * sIm);
        }
        const double total = sideEnergy + midEnergy;
        const float target = total > 1e-9 ? (float) std::min (1.0, 2.0 * sideEnergy / total) : 0.0f;
        smoothTowards (bandWidth[band], target, 6.0f, dtf);
    }

    // Mono compatibility: energy of the mono sum against the mean channel energy.
    double monoEnergy = 0.0, channelEnergy = 0.0;
    for (int j = 0; j < waveSize; ++j)
    {
        monoEnergy += (double) waveMono[j] * waveMono[j];
        channelEnergy += ((double) waveL[j] * waveL[j] + (double) waveR[j] * waveR[j]) * 0.5;
    }
    const double x = channelEnergy > 1e-10 ? 10.0 * std::log10 (std::max (monoEnergy, 1e-10) / channelEnergy) : 0.0;
    smoothTowards (monoCompat, (float) std::clamp (x, -30.0, 6.0), 5.0f, dtf);
}

void FeatureAnalyser::advanceBeatClock (const HostInfo& host) noexcept
{
    // The host's position while it plays with a known tempo, otherwise free-running
    // from wherever the clock stands. A bar is always four beats. Host values no
    // host could mean would poison the running position for good: they are ignored.
    const bool tempoKnown = host.bpmValid && isPlausibleTempo (host.bpm);
    bpm = tempoKnown ? (float) host.bpm : 120.0f;
    if (tempoKnown && host.playing && isPlausiblePosition (host.ppq))
        beatPos = host.ppq;
    else
        beatPos += (double) bpm * dt / 60.0;

    const float p = (float) std::max (0.0, beatPos);
    const float newBeatPhase = p - std::floor (p);
    const float quarter = p / 4.0f;
    const float newBarPhase = quarter - std::floor (quarter);
    beatTick = beatPhase > newBeatPhase;
    barTick = barPhase > newBarPhase;
    beatPhase = newBeatPhase;
    barPhase = newBarPhase;
}
