#pragma once

// The built KAVO.vst3 opened with the raw VST3 interfaces, as a host opens it: for
// the calls JUCE's hosting never makes, such as those of a host that breaks the
// interfaces' contract, and to watch the plug-in's own process() alone.

#include <juce_core/juce_core.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <string>
#include <vector>

namespace kavo::test
{

// The plug-in's library inside the built bundle.
std::string vst3LibraryPath();

// The library opened and entered, and its factory; left and closed on destruction.
class Vst3Module
{
public:
    Vst3Module();
    ~Vst3Module();
    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;

    // Null when the library could not be opened or entered.
    Steinberg::IPluginFactory* factory() const { return pluginFactory; }
    // Releases the factory, leaves and closes the library; true when the module's exit
    // and the close succeeded. Called by the destructor when not called before.
    bool close();

private:
    void* library = nullptr;
    bool (*moduleExit)() = nullptr;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
};

// The plug-in's audio component, created and initialised; on destruction stopped,
// terminated and released.
class Vst3Component
{
public:
    explicit Vst3Component (Vst3Module& module);
    ~Vst3Component();
    Vst3Component (const Vst3Component&) = delete;
    Vst3Component& operator= (const Vst3Component&) = delete;

    bool isCreated() const { return component != nullptr && processor != nullptr; }

    // What a host does before it processes: one input and one output bus of this many
    // channels (1 or 2), both active, and 32-bit realtime processing at 48 kHz.
    bool arrangeBuses (int channels);
    static Steinberg::Vst::ProcessSetup setupFor (int maxSamplesPerBlock);
    // Active and processing.
    bool start();

    Steinberg::Vst::IComponent& asComponent() { return *component; }
    Steinberg::Vst::IAudioProcessor& asProcessor() { return *processor; }

private:
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    bool started = false;
};

// One block as a host hands it to process(): one input and one output bus of the
// given channels and samples, and the ProcessData that points at them.
class Vst3Block
{
public:
    Vst3Block (int channels, int samples);
    Vst3Block (const Vst3Block&) = delete;
    Vst3Block& operator= (const Vst3Block&) = delete;

    // Written and read in place: the buses point at their samples.
    std::vector<std::vector<float>> inputs, outputs;
    Steinberg::Vst::ProcessData data;

private:
    std::vector<float*> inputPointers, outputPointers;
    Steinberg::Vst::AudioBusBuffers inputBus, outputBus;
    Steinberg::Vst::ProcessContext context {};
};

} // namespace kavo::test
