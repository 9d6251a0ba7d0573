/*
 * Loads the built plug-in library with dlopen, enters it through its exported ModuleEntry and
 * takes its factory, then asks that factory for an audio-effect component and its processor, as a
 * host does. Vst3Module must outlive every Vst3Component made from its factory, since the
 * component's destructor calls code inside the library. setupFor builds the ProcessSetup that
 * IAudioProcessor::setupProcessing takes, at the same 48 kHz as Vst3Block's context.
 */
#include "support/RawVst3Plugin.h"

#include <cstring>

#include <dlfcn.h>

namespace kavo::test
{

namespace Vst = Steinberg::Vst;

std::string vst3LibraryPath()
{
    return std::string (KAVO_BINARY_DIR) + "/app/KAVO_artefacts/" + KAVO_BUILD_TYPE
           + "/VST3/KAVO.vst3/Contents/x86_64-linux/KAVO.so";
}

Vst3Module::Vst3Module()
{
    // RTLD_NOW resolves every symbol at open, so an unresolved one fails here rather than
    // mid-test; RTLD_LOCAL keeps the plug-in's symbols out of later lookups.
    library = dlopen (vst3LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return;
    const auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (library, "ModuleEntry"));
    const auto getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*)()> (dlsym (library, "GetPluginFactory"));
    moduleExit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit"));
    // A missing entry point or a false ModuleEntry leaves the factory null, which is how failure
    // shows; moduleExit is cleared so close() never calls the exit of a module that was not
    // entered.
    if (entry == nullptr || getFactory == nullptr || moduleExit == nullptr || ! entry (library))
    {
        moduleExit = nullptr;
        return;
    }
    pluginFactory = getFactory();
}

Vst3Module::~Vst3Module()
{
    close();
}

bool Vst3Module::close()
{
    // Factory first, then ModuleExit, then dlclose, since the factory's code lives in the library;
    // every pointer is cleared, so a second call, such as the destructor's after an explicit
    // close, does nothing and returns false.
    if (pluginFactory != nullptr)
        pluginFactory->release();
    pluginFactory = nullptr;
    bool closed = moduleExit != nullptr && moduleExit();
    moduleExit = nullptr;
    if (library != nullptr)
        closed = dlclose (library) == 0 && closed;
    library = nullptr;
    return closed;
}

Vst3Component::Vst3Component (Vst3Module& module)
{
    auto* factory = module.factory();
    if (factory == nullptr)
        return;
    // Takes the first audio-effect class whose instance is created; a failed createInstance leaves
    // component null and the search goes on.
    for (Steinberg::int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
    {
        Steinberg::PClassInfo info;
        if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            factory->createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component));
    }
    if (component == nullptr)
        return;
    if (component->initialize (nullptr) != Steinberg::kResultOk
        || component->queryInterface (Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor)) != Steinberg::kResultOk)
        processor = nullptr;
}

Vst3Component::~Vst3Component()
{
    // started is true only when setActive succeeded, so this undoes start; the processor reference
    // is released before the component is terminated.
    if (started)
    {
        processor->setProcessing (false);
        component->setActive (false);
    }
    if (processor != nullptr)
        processor->release();
    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }
}

bool Vst3Component::arrangeBuses (int channels)
{
    // Any count other than 1 gives stereo: 6 channels, for one, asks for a stereo bus.
    Vst::SpeakerArrangement arrangement = channels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
    return processor->setBusArrangements (&arrangement, 1, &arrangement, 1) == Steinberg::kResultOk
           && component->activateBus (Vst::kAudio, Vst::kInput, 0, true) == Steinberg::kResultOk
           && component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) == Steinberg::kResultOk;
}

Vst::ProcessSetup Vst3Component::setupFor (int maxSamplesPerBlock)
{
    Vst::ProcessSetup setup {};
    setup.processMode = Vst::kRealtime;
    setup.symbolicSampleSize = Vst::kSample32;
    setup.maxSamplesPerBlock = maxSamplesPerBlock;
    setup.sampleRate = 48000.0;
    return setup;
}

bool Vst3Component::start()
{
    // started records setActive alone, so a component that activated but refused to process is
    // still deactivated on destruction.
    started = component->setActive (true) == Steinberg::kResultOk;
    return started && processor->setProcessing (true) == Steinberg::kResultOk;
}

Vst3Block::Vst3Block (int channels, int samples)
    : inputs ((size_t) channels, std::vector<float> ((size_t) samples)),
      outputs ((size_t) channels, std::vector<float> ((size_t) samples))
{
    // The pointer arrays lead into the inner vectors, and data into this object's members, so none
    // may be resized or moved afterwards.
    for (int c = 0; c < channels; ++c)
    {
        inputPointers.push_back (inputs[(size_t) c].data());
        outputPointers.push_back (outputs[(size_t) c].data());
    }
    inputBus.numChannels = channels;
    inputBus.channelBuffers32 = inputPointers.data();
    outputBus.numChannels = channels;
    outputBus.channelBuffers32 = outputPointers.data();

    context.sampleRate = 48000.0;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = samples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.processContext = &context;
}

} // namespace kavo::test
