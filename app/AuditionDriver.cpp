#include "app/AuditionDriver.h"

#include "platform/OutsideText.h"

// Describes the driver's blocks to the callback as a stereo device would.
class AuditionDriver::SilentDevice : public juce::AudioIODevice
{
public:
    SilentDevice (double rate, int size)
        : juce::AudioIODevice ("no sound card", "silent"), sampleRate (rate), blockSize (size)
    {
    }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return { "Left", "Right" }; }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return stereo(); }
    juce::BigInteger getActiveInputChannels() const override { return stereo(); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    const double sampleRate;
    const int blockSize;

private:
    static juce::BigInteger stereo()
    {
        juce::BigInteger channels;
        channels.setRange (0, 2, true);
        return channels;
    }
};

AuditionDriver::AuditionDriver (juce::AudioDeviceManager& devices, juce::AudioIODeviceCallback& target,
                                double sampleRate, int blockSize)
    : juce::Thread ("KAVO audition"),
      deviceManager (devices),
      callback (target),
      silentDevice (std::make_unique<SilentDevice> (sampleRate, blockSize))
{
    // Registered as a callback, the driver learns at once when a device starts (and
    // if one already runs, it is told so right here).
    deviceManager.addAudioCallback (this);
    startThread();
}

AuditionDriver::~AuditionDriver()
{
    stopThread (2000);
    deviceManager.removeAudioCallback (this);
}

std::unique_ptr<AuditionDriver> AuditionDriver::createForAudition (juce::AudioDeviceManager& devices,
                                                                   juce::AudioIODeviceCallback& target)
{
    const auto path = kavo::environmentText ("KAVO_AUDITION");
    if (! path || path->isEmpty())
        return nullptr;
    return std::make_unique<AuditionDriver> (devices, target);
}

void AuditionDriver::run()
{
    const int numSamples = silentDevice->blockSize;
    const double blockMs = 1000.0 * numSamples / silentDevice->sampleRate;
    juce::AudioBuffer<float> inputs (2, numSamples);
    juce::AudioBuffer<float> outputs (2, numSamples);
    inputs.clear();

    // Everything that touches the callback holds the device manager's callback lock,
    // under which a real device is announced to all callbacks at once: a block of
    // ours never overlaps a device's start or stop.
    bool started = false;
    double due = 0.0;
    while (! threadShouldExit())
    {
        bool played = false;
        {
            const juce::ScopedLock lock (deviceManager.getAudioCallbackLock());
            if (deviceRunning.load())
            {
                // The device has prepared the callback for itself already.
                started = false;
            }
            else
            {
                if (! started)
                {
                    callback.audioDeviceAboutToStart (silentDevice.get());
                    started = true;
                    due = juce::Time::getMillisecondCounterHiRes();
                }
                outputs.clear();
                callback.audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), 2,
                                                           outputs.getArrayOfWritePointers(), 2, numSamples, {});
                played = true;
            }
        }

        if (! played)
        {
            wait (100);
            continue;
        }
        blocks.fetch_add (1);

        // Real-time pace; after a long stall start afresh instead of catching up.
        due += blockMs;
        const double ahead = due - juce::Time::getMillisecondCounterHiRes();
        if (ahead > 1.0)
            wait ((int) ahead);
        else if (ahead < -250.0)
            due = juce::Time::getMillisecondCounterHiRes();
    }

    const juce::ScopedLock lock (deviceManager.getAudioCallbackLock());
    if (started && ! deviceRunning.load())
        callback.audioDeviceStopped();
}

void AuditionDriver::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs,
                                                       int numOutputs, int numSamples,
                                                       const juce::AudioIODeviceCallbackContext&)
{
    // The device manager adds this output to the program's: keep it silent.
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);
}

void AuditionDriver::audioDeviceAboutToStart (juce::AudioIODevice*)
{
    deviceRunning.store (true);
}

void AuditionDriver::audioDeviceStopped()
{
    deviceRunning.store (false);
}
