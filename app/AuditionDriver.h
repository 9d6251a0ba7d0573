#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

// Keeps the standalone program's audio running on a machine without a sound card.
// While the device manager runs no device, a thread plays silent stereo blocks
// through the program's audio callback (its processor player) at real-time pace, as
// a device would; the processor then replaces the silence with the audition file,
// so the meters and visuals move. When a real device starts, the thread steps aside
// until that device stops again.
class AuditionDriver : private juce::Thread,
                       private juce::AudioIODeviceCallback
{
public:
    AuditionDriver (juce::AudioDeviceManager& devices, juce::AudioIODeviceCallback& target,
                    double sampleRate = 48000.0, int blockSize = 512);
    ~AuditionDriver() override;

    // A driver when KAVO_AUDITION names a file, otherwise none.
    static std::unique_ptr<AuditionDriver> createForAudition (juce::AudioDeviceManager& devices,
                                                              juce::AudioIODeviceCallback& target);

    // Blocks played so far.
    juce::int64 blocksPlayed() const noexcept { return blocks.load(); }
    bool isDeviceRunning() const noexcept { return deviceRunning.load(); }

private:
    class SilentDevice;

    void run() override;

    // Told by the device manager when a real device starts and stops.
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    juce::AudioDeviceManager& deviceManager;
    juce::AudioIODeviceCallback& callback;
    std::unique_ptr<SilentDevice> silentDevice;
    std::atomic<bool> deviceRunning { false };
    std::atomic<juce::int64> blocks { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AuditionDriver)
};
