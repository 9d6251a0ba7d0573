#pragma once

#include "engine/SignalAnalyser.h"

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <vector>

// The host transport as the renderer copies it from the processor once per frame.
struct HostInfo
{
    double bpm = 120.0;
    double ppq = 0.0;
    bool playing = false;
    bool bpmValid = false;
};

// Per-frame analysis of the published sample history: waveforms, level, spectra,
// bands with envelopes, pulses, stereo width and a beat and bar clock. Runs on the
// OpenGL thread; the tiles read its public fields after analyse() returned.
class FeatureAnalyser
{
public:
    static constexpr int numBands = 96;
    static constexpr int numDisplayPoints = 256;
    static constexpr int numWidthBands = 8;
    static constexpr int waveSize = 2048;
    static constexpr int longSize = 4096;
    static constexpr int fftSizeLong = 8192;
    static constexpr int fftSizeShort = 2048;
    static constexpr int numMagnitudes = fftSizeLong / 2 + 1;

    FeatureAnalyser();
    ~FeatureAnalyser();

    // Builds the windows, buffers and band tables for a rate. Not on the audio thread.
    void prepare (double sampleRate);

    // One frame of analysis. now: the renderer's clock in seconds.
    void analyse (const SignalAnalyser& chain, double now, const HostInfo& host, float sensitivity);

    float bandFast[numBands] = {};
    float bandPeak[numBands] = {};
    float bandSlow[numBands] = {};
    float bandRaw[numBands] = {};
    float bandFreq[numBands] = {};
    float spectrumSmooth[numDisplayPoints] = {};
    float spectrumPeak[numDisplayPoints] = {};
    float displayFreq[numDisplayPoints] = {};
    float spectrumRaw[numDisplayPoints] = {};
    float low = 0.0f, mid = 0.0f, high = 0.0f;
    float level = 0.0f;
    float peak = 0.0f;
    float kick = 0.0f;
    float onset = 0.0f;
    float centroid = 0.5f;
    float flux = 0.0f;
    float bassEnv = 0.0f;
    float energy = 0.0f;
    float waveL[waveSize] = {};
    float waveR[waveSize] = {};
    float waveMono[waveSize] = {};
    float longL[longSize] = {};
    float longR[longSize] = {};
    float bandWidth[numWidthBands] = {};
    float monoCompat = 0.0f;
    float newMin = 0.0f, newMax = 0.0f;
    float newRms = 0.0f;
    int newCount = 0;

private:
    double lastTime = 0.0;
    double dt = 1.0 / 60.0;

public:
    float beatPhase = 0.0f;
    float barPhase = 0.0f;
    float bpm = 120.0f;
    bool beatTick = false;
    bool barTick = false;
    double sampleRate = 48000.0;

private:
    float bandMean (float lo, float hi) const noexcept;

    // The steps of analyse, in their order.
    void readNewSamples (const SignalAnalyser& chain, uint64_t pos) noexcept;
    void copyWaveforms (const SignalAnalyser& chain, uint64_t pos) noexcept;
    void measureLevel (float sensitivity, float dtf) noexcept;
    void transformSpectrum (const SignalAnalyser& chain, uint64_t pos) noexcept;
    float updateBands (float sensitivity, float dtf) noexcept;  // returns the frame's bass value
    void updatePulses (float bass, double now, float dtf) noexcept;
    void updateDisplaySpectrum (float dtf) noexcept;
    void updateStereo (float dtf) noexcept;
    void advanceBeatClock (const HostInfo& host) noexcept;

    juce::dsp::FFT fftLong { 13 };
    juce::dsp::FFT fftShort { 11 };
    std::vector<float> windowLong, windowShort;
    std::vector<float> fftBuffer, fftBufferL, fftBufferR;

public:
    // 4097 magnitudes of the 8192-point spectrum of the mono mix; bin k lies at
    // k * sampleRate / 8192 Hz. Also read by the tonal-balance meter.
    std::vector<float> magnitudes;

private:
    float windowGainLong = 1.0f;
    int bandBinLo[numBands] = {};
    int bandBinHi[numBands] = {};
    float displayBin[numDisplayPoints] = {};
    int64_t lastWritePos = -1;
    float prevBandRaw[numBands] = {};
    float bassAverage = 0.0f, fluxAverage = 0.0f;
    float prevBass = 0.0f;
    double lastKickTime = -1.0, lastOnsetTime = -1.0;
    double beatPos = 0.0;
};
