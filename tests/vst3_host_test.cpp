// Loads the built KAVO.vst3 through JUCE's own VST3 hosting, the way a host does:
// the factory, the component and controller, buses, processing and state. Calls that
// JUCE's hosting never makes, those of hosts that break the VST3 contract, and the
// count of the allocations inside process() alone go through the raw interfaces.

#include "engine/StateStream.h"

#include "support/AllocationCounter.h"
#include "support/MallocCounter.h"
#include "support/RawVst3Plugin.h"
#include "support/Signals.h"
#include "support/StateBytes.h"
#include "support/Vst3Stream.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>

#include <sys/resource.h>

namespace
{
using kavo::test::asBlock;
using kavo::test::bytesOf;
using kavo::test::Vst3Block;
using kavo::test::Vst3Component;
using kavo::test::Vst3Module;
using kavo::test::Vst3Stream;
using Steinberg::kInvalidArgument;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;

const juce::String bundlePath = juce::String (KAVO_BINARY_DIR) + "/app/KAVO_artefacts/" + KAVO_BUILD_TYPE + "/VST3/KAVO.vst3";

std::unique_ptr<juce::PluginDescription> describePlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundlePath);
    if (types.size() != 1)
        return {};
    return std::make_unique<juce::PluginDescription> (*types[0]);
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin()
{
    const auto description = describePlugin();
    if (description == nullptr)
        return {};
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*description, 48000.0, 512, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// The host keeps the plug-in's component state, base64 in its XML, under "IComponent".
juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());
    return component;
}

void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& component)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    ASSERT_NE (xml, nullptr);
    auto* element = xml->getChildByName ("IComponent");
    ASSERT_NE (element, nullptr);
    element->deleteAllTextElements();
    element->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*xml, changed);
    plugin.setStateInformation (changed.getData(), (int) changed.getSize());
}

juce::ValueTree treeIn (const juce::MemoryBlock& component)
{
    return readStateTree (component.getData(), (int) component.getSize());
}

// A component state as JUCE's VST3 client frames it: the plug-in's tree, an 8-byte
// zero, the private section, the section's 8-byte size and the magic text.
const juce::String privateDataMagic = "JUCEPrivateData";

juce::MemoryBlock withPrivateSection (const juce::ValueTree& tree, const std::vector<uint8_t>& section)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    out.writeInt64 (0);
    out.write (section.data(), section.size());
    out.writeInt64 ((juce::int64) section.size());
    out << privateDataMagic;
    return out.getMemoryBlock();
}

// The bypass flag in the private section of a state the plug-in saved.
std::optional<bool> savedBypass (const juce::MemoryBlock& component)
{
    const auto magicSize = (size_t) privateDataMagic.length();
    if (component.getSize() < magicSize + 16)
        return {};
    const auto* end = static_cast<const char*> (component.getData()) + component.getSize() - magicSize;
    juce::int64 sectionSize = 0;
    std::memcpy (&sectionSize, end - 8, 8);
    if (sectionSize < 0 || (size_t) sectionSize > component.getSize() - magicSize - 16)
        return {};
    const auto section = juce::ValueTree::readFromData (end - 8 - sectionSize, (size_t) sectionSize);
    const auto bypass = section.getProperty ("Bypass");
    if (! bypass.isBool())
        return {};
    return (bool) bypass;
}

// A raw component prepared as a host prepares it: an input and an output bus of this
// many channels, blocks of up to 512 samples, active and processing.
bool prepare (Vst3Component& plugin, int channels)
{
    auto setup = Vst3Component::setupFor (512);
    return plugin.isCreated() && plugin.arrangeBuses (channels)
           && plugin.asProcessor().setupProcessing (setup) == kResultOk && plugin.start();
}

// Fills a block's channels where they are: the block's buses point at them.
void fillWithNoise (std::vector<std::vector<float>>& channels, uint32_t seed)
{
    for (auto& channel : channels)
    {
        const auto noise = signals::noise ((int) channel.size(), 0.9, seed++);
        std::copy (noise.begin(), noise.end(), channel.begin());
    }
}

// Whether the block's outputs hold its inputs, bit for bit, over its samples.
bool passesThrough (const Vst3Block& block)
{
    for (size_t c = 0; c < block.inputs.size(); ++c)
        if (std::memcmp (block.outputs[c].data(), block.inputs[c].data(), sizeof (float) * (size_t) block.data.numSamples) != 0)
            return false;
    return true;
}

// The tree at the start of the component's state, as the host would save it.
juce::ValueTree savedTree (Vst3Component& plugin)
{
    Vst3Stream saved ({}, true, Vst3Stream::Reads::truly);
    if (plugin.asComponent().getState (&saved) != kResultOk)
        return {};
    return readStateTree (saved.bytes().data(), (int) saved.bytes().size());
}

// The most memory the process has held at once so far.
long peakResidentKilobytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

TEST (Vst3Host, DescribesThePlugin)
{
    const auto description = describePlugin();
    ASSERT_NE (description, nullptr) << bundlePath;
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_EQ (description->name, "KAVO");
    EXPECT_EQ (description->manufacturerName, "Tavorine");
    EXPECT_EQ (description->version, "1.0.0");
    EXPECT_EQ (description->category, "Fx|Analyzer|Tools");
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 2);
    EXPECT_EQ (description->numOutputChannels, 2);
}

TEST (Vst3Host, FactoryNamesTheVendorAndItsWebSite)
{
    // What a host reads from the module's factory before it creates anything; JUCE's
    // plug-in description does not carry the address, so the factory is asked directly.
    Vst3Module module;
    Steinberg::IPluginFactory* factory = module.factory();
    ASSERT_NE (factory, nullptr) << kavo::test::vst3LibraryPath();
    Steinberg::PFactoryInfo info;
    EXPECT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Tavorine");
    EXPECT_STREQ (info.url, "https://kavo.example/");
    EXPECT_STREQ (info.url, JucePlugin_ManufacturerWebsite);  // the program's own copy agrees
    EXPECT_TRUE (module.close());
}

TEST (Vst3Host, LoadsWithStereoBusesAndItsLayoutRules)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "KAVO");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());

    // The only parameter is the bypass that JUCE's VST3 client adds.
    ASSERT_EQ (plugin->getParameters().size(), 1);
    EXPECT_NE (plugin->getBypassParameter(), nullptr);

    using Set = juce::AudioChannelSet;
    auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
}

TEST (Vst3Host, PassesAudioThroughBitExact)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    const int sizes[] = { 512, 100, 1 };
    for (int round = 0; round < 3; ++round)
    {
        for (int n : sizes)
        {
            juce::AudioBuffer<float> buffer (2, n);
            for (int c = 0; c < 2; ++c)
            {
                const auto noise = signals::noise (n, 0.9, (uint32_t) (round * 10 + c + 1));
                buffer.copyFrom (c, 0, noise.data(), n);
            }
            const juce::AudioBuffer<float> original (buffer);
            plugin->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ (std::memcmp (buffer.getReadPointer (c), original.getReadPointer (c), sizeof (float) * (size_t) n), 0)
                    << "channel " << c << ", " << n << " samples";
        }
    }
    plugin->releaseResources();
}

TEST (Vst3Host, StateRoundTripsThroughTheHost)
{
    auto first = loadPlugin();
    auto second = loadPlugin();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // A fresh plug-in saves the bare tree; JUCE's client appends its own data after it.
    const juce::MemoryBlock fresh = componentState (*first);
    ASSERT_GE (fresh.getSize(), 7u);
    EXPECT_EQ (std::memcmp (fresh.getData(), "KAVO\0\0\0", 7), 0);
    EXPECT_EQ (measureStateTree (fresh.getData(), fresh.getSize()), 7);

    juce::ValueTree saved ("KAVO");
    saved.setProperty ("layout", 4, nullptr);
    saved.setProperty ("palette", 9, nullptr);
    saved.setProperty ("glow", 0.6, nullptr);
    saved.setProperty ("preset", "late show", nullptr);
    saved.setProperty ("tiles", "1,2,100,-1", nullptr);
    setComponentState (*first, asBlock (bytesOf (saved)));
    EXPECT_TRUE (treeIn (componentState (*first)).isEquivalentTo (saved));

    // What the host saved from one instance restores into another.
    juce::MemoryBlock hostState;
    first->getStateInformation (hostState);
    second->setStateInformation (hostState.getData(), (int) hostState.getSize());
    EXPECT_TRUE (treeIn (componentState (*second)).isEquivalentTo (saved));

    // Foreign and broken states leave it as it was.
    juce::MemoryBlock foreign = asBlock (bytesOf (juce::ValueTree ("OTHER").setProperty ("layout", 1, nullptr)));
    const uint8_t hugeCount[] = { 'K', 'A', 'V', 'O', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f };
    const juce::MemoryBlock broken[] = { foreign, juce::MemoryBlock (hugeCount, sizeof (hugeCount)),
                                         juce::MemoryBlock ("\xff\xfe garbage", 10) };
    for (const auto& state : broken)
    {
        setComponentState (*second, state);
        EXPECT_TRUE (treeIn (componentState (*second)).isEquivalentTo (saved));
    }
}

TEST (Vst3Host, DamagedPrivateDataSectionNeverBreaksTheRestore)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    // A state as the editor leaves it; JUCE's client appends its private section
    // (the bypass flag), its 8-byte size and the magic text "JUCEPrivateData".
    juce::ValueTree saved ("KAVO");
    saved.setProperty ("layout", 17, nullptr);
    saved.setProperty ("palette", 2, nullptr);
    saved.setProperty ("glow", 0.0, nullptr);
    saved.setProperty ("preset", "control room", nullptr);
    saved.setProperty ("tiles", "6,4,100,102,104", nullptr);
    saved.setProperty ("w", 1100, nullptr);
    setComponentState (*plugin, asBlock (bytesOf (saved)));
    const juce::MemoryBlock good = componentState (*plugin);
    ASSERT_TRUE (treeIn (good).isEquivalentTo (saved));
    ASSERT_GT (good.getSize(), 32u);

    std::vector<juce::MemoryBlock> damaged;
    for (size_t byte = good.getSize() - 32; byte < good.getSize(); ++byte)
    {
        for (int bit = 0; bit < 8; ++bit)
        {
            juce::MemoryBlock flipped (good);
            flipped[byte] = (char) (flipped[byte] ^ (1 << bit));
            damaged.push_back (flipped);
        }
    }
    for (size_t length = 0; length < good.getSize(); ++length)
        damaged.emplace_back (good.getData(), length);

    // The tree itself lies before the damage: it is restored whole or not at all.
    for (const auto& state : damaged)
    {
        setComponentState (*plugin, state);
        ASSERT_TRUE (treeIn (componentState (*plugin)).isEquivalentTo (saved)) << state.getSize() << " bytes";
    }

    juce::ValueTree other ("KAVO");
    other.setProperty ("layout", 3, nullptr);
    setComponentState (*plugin, asBlock (bytesOf (other)));
    EXPECT_TRUE (treeIn (componentState (*plugin)).isEquivalentTo (other));
    setComponentState (*plugin, good);
    EXPECT_TRUE (treeIn (componentState (*plugin)).isEquivalentTo (saved));
}

TEST (Vst3Host, BlocksLongerThanAnnouncedPassThroughBitExact)
{
    // Some hosts send longer blocks than they announced in setupProcessing. JUCE's
    // hosting announces the prepared size and hands each buffer to the plug-in's
    // process() whole, as such a host does.
    const int announced[] = { 0, 1, 7, 64 };
    const int processed[] = { 512, 4096 };
    for (int maxBlock : announced)
    {
        auto plugin = loadPlugin();
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, maxBlock);
        juce::MidiBuffer midi;
        for (int n : processed)
        {
            juce::AudioBuffer<float> buffer (2, n);
            for (int c = 0; c < 2; ++c)
            {
                const auto noise = signals::noise (n, 0.9, (uint32_t) (maxBlock * 10 + c + 1));
                buffer.copyFrom (c, 0, noise.data(), n);
            }
            const juce::AudioBuffer<float> original (buffer);
            plugin->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ (std::memcmp (buffer.getReadPointer (c), original.getReadPointer (c), sizeof (float) * (size_t) n), 0)
                    << "prepared for " << maxBlock << ", channel " << c << ", " << n << " samples";
        }
        plugin->releaseResources();
    }
}

TEST (Vst3Host, HostilePrivateSectionsRestoreQuicklyAndKeepTheBypass)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    using Bytes = std::vector<uint8_t>;
    const auto join = [] (std::initializer_list<Bytes> parts)
    {
        Bytes all;
        for (const auto& part : parts)
            all.insert (all.end(), part.begin(), part.end());
        return all;
    };
    // JUCE's compressed int of the largest count, and the parts of the section.
    const Bytes hugeCount { 4, 0xff, 0xff, 0xff, 0x7f };
    const Bytes type { 'J', 'U', 'C', 'E', 'P', 'r', 'i', 'v', 'a', 't', 'e', 'D', 'a', 't', 'a', 0 };
    const Bytes bypassName { 'B', 'y', 'p', 'a', 's', 's', 0 };
    const Bytes oneProperty { 1, 1 }, noChildren { 0 }, bypassTrue { 1, 1, 2 };
    // What JUCE's client writes: a tree with the one property "Bypass".
    const auto written = [] (bool bypass) { return bytesOf (juce::ValueTree ("JUCEPrivateData").setProperty ("Bypass", bypass, nullptr)); };

    struct Case
    {
        std::string name;
        Bytes section;
        std::optional<bool> restored;  // none: the section counts as no private data
    };
    std::vector<Case> cases {
        { "bypass on", written (true), true },
        { "bypass off", written (false), false },
        { "array of 2^31-1 elements", join ({ type, oneProperty, bypassName, { 1, 6, 7 }, hugeCount }), {} },
        { "2^31-1 properties", join ({ type, hugeCount, bypassName, bypassTrue, noChildren }), {} },
        { "2^31-1 children", join ({ type, oneProperty, bypassName, bypassTrue, hugeCount }), {} },
        { "value longer than the section", join ({ type, oneProperty, bypassName, hugeCount, { 2 }, noChildren }), {} },
    };
    ASSERT_EQ (cases[0].section, join ({ type, oneProperty, bypassName, bypassTrue, noChildren }));
    ASSERT_EQ (cases[2].section.size(), 33u);
    const auto whole = written (false);
    for (size_t length = 1; length < whole.size(); ++length)
        cases.push_back ({ "bypass off cut to " + std::to_string (length) + " bytes", Bytes (whole.begin(), whole.begin() + (long) length), {} });

    const long peakBefore = peakResidentKilobytes();
    int layout = 0;
    for (const auto& c : cases)
    {
        for (bool before : { true, false })
        {
            setComponentState (*plugin, withPrivateSection (juce::ValueTree ("KAVO").setProperty ("layout", 1, nullptr), written (before)));
            ASSERT_EQ (savedBypass (componentState (*plugin)), before);

            // The tree before the section restores whatever the section holds.
            const auto tree = juce::ValueTree ("KAVO").setProperty ("layout", ++layout, nullptr);
            setComponentState (*plugin, withPrivateSection (tree, c.section));
            const auto restored = componentState (*plugin);
            EXPECT_TRUE (treeIn (restored).isEquivalentTo (tree)) << c.name;
            EXPECT_EQ (savedBypass (restored), c.restored.value_or (before)) << c.name << ", bypass " << before << " before";
        }
    }
    // A restore that believed the counts would take gigabytes.
    EXPECT_LT (peakResidentKilobytes() - peakBefore, 100 * 1024);
}

TEST (Vst3Host, BlocksThatBreakTheContractAreRefusedBeforeAnyBufferIsTouched)
{
    // Counts that do not match the buses the host hands over. Each such block is
    // refused, the host's buffers stay as they were, and the next sound block passes
    // through as before.
    using Steinberg::Vst::ProcessData;
    struct Case
    {
        const char* name;
        void (*breakBlock) (ProcessData&);
    };
    const Case cases[] = {
        { "input bus missing", [] (ProcessData& d) { d.inputs = nullptr; } },
        { "input bus missing, 0 samples", [] (ProcessData& d) { d.inputs = nullptr; d.numSamples = 0; } },
        { "output bus missing", [] (ProcessData& d) { d.outputs = nullptr; } },
        { "-1 samples", [] (ProcessData& d) { d.numSamples = -1; } },
        { "most negative sample count", [] (ProcessData& d) { d.numSamples = std::numeric_limits<Steinberg::int32>::min(); } },
        { "input bus of -3 channels", [] (ProcessData& d) { d.inputs[0].numChannels = -3; } },
        { "output bus of -3 channels", [] (ProcessData& d) { d.outputs[0].numChannels = -3; } },
        { "-1 input buses", [] (ProcessData& d) { d.numInputs = -1; } },
        { "-1 output buses", [] (ProcessData& d) { d.numOutputs = -1; } },
        { "-1 input and output buses", [] (ProcessData& d) { d.numInputs = d.numOutputs = -1; } },
    };

    Vst3Module module;
    Vst3Component plugin (module);
    ASSERT_TRUE (prepare (plugin, 2));
    uint32_t seed = 1;
    for (const auto& c : cases)
    {
        Vst3Block broken (2, 512);
        fillWithNoise (broken.inputs, seed += 2);
        fillWithNoise (broken.outputs, seed += 2);
        const auto inputsBefore = broken.inputs;
        const auto outputsBefore = broken.outputs;
        c.breakBlock (broken.data);
        EXPECT_EQ (plugin.asProcessor().process (broken.data), kInvalidArgument) << c.name;
        EXPECT_EQ (broken.inputs, inputsBefore) << c.name;
        EXPECT_EQ (broken.outputs, outputsBefore) << c.name;

        Vst3Block sound (2, 512);
        fillWithNoise (sound.inputs, seed += 2);
        ASSERT_EQ (plugin.asProcessor().process (sound.data), kResultOk) << "after " << c.name;
        EXPECT_TRUE (passesThrough (sound)) << "after " << c.name;
    }
}

TEST (Vst3Host, SetupWithoutAPositiveLargestBlockIsRefused)
{
    Vst3Module module;
    Vst3Component plugin (module);
    ASSERT_TRUE (plugin.isCreated());
    ASSERT_TRUE (plugin.arrangeBuses (2));
    auto setup = Vst3Component::setupFor (512);
    ASSERT_EQ (plugin.asProcessor().setupProcessing (setup), kResultOk);
    for (int largestBlock : { 0, -5, std::numeric_limits<int>::min() })
    {
        auto broken = Vst3Component::setupFor (largestBlock);
        EXPECT_EQ (plugin.asProcessor().setupProcessing (broken), kInvalidArgument) << largestBlock;
    }

    // The setup before still holds.
    ASSERT_TRUE (plugin.start());
    Vst3Block sound (2, 512);
    fillWithNoise (sound.inputs, 3);
    ASSERT_EQ (plugin.asProcessor().process (sound.data), kResultOk);
    EXPECT_TRUE (passesThrough (sound));
}

TEST (Vst3Host, StateStreamsAreReadWithinTheirCountsAndTheCap)
{
    // The most the wrapper reads from a stream: states of 100 MiB or more are no
    // states, whether the stream tells its size or not.
    constexpr int64_t largestState = 100 * 1024 * 1024;
    using Reads = Vst3Stream::Reads;
    struct Case
    {
        const char* name;
        bool sizeable;
        Reads reads;
        Steinberg::tresult result;
        bool restores;  // else the state before stays
    };
    const Case cases[] = {
        { "sizeable", true, Reads::truly, kResultOk, true },
        { "of unknown size", false, Reads::truly, kResultOk, true },
        { "sizeable, claiming more than asked", true, Reads::claimingMore, kResultOk, true },
        { "of unknown size, claiming more than asked", false, Reads::claimingMore, kResultOk, true },
        { "sizeable, claiming -1 bytes", true, Reads::claimingNegative, kResultFalse, false },
        { "endless", false, Reads::endlessly, kResultFalse, false },
    };

    Vst3Module module;
    Vst3Component plugin (module);
    ASSERT_TRUE (plugin.isCreated());
    int layout = 0;
    for (const auto& c : cases)
    {
        const auto before = juce::ValueTree ("KAVO").setProperty ("layout", ++layout, nullptr);
        Vst3Stream known (bytesOf (before), true, Reads::truly);
        ASSERT_EQ (plugin.asComponent().setState (&known), kResultOk);
        ASSERT_TRUE (savedTree (plugin).isEquivalentTo (before));

        const auto sent = juce::ValueTree ("KAVO").setProperty ("layout", ++layout, nullptr);
        Vst3Stream stream (bytesOf (sent), c.sizeable, c.reads);
        EXPECT_EQ (plugin.asComponent().setState (&stream), c.result) << c.name;
        EXPECT_TRUE (savedTree (plugin).isEquivalentTo (c.restores ? sent : before)) << c.name;
        // An endless stream is read up to the cap and one read more at most.
        EXPECT_LE (stream.bytesHandedOut(), largestState + 65536) << c.name;
    }
}

TEST (Vst3Host, ProcessAllocatesNothingOnTheAudioThread)
{
    // What a strict host counts: the heap allocations its audio thread makes inside
    // the plug-in's process(), through operator new (AllocationCounter.h sends those
    // through malloc) or the C library, over many blocks of changing length.
    for (int channels : { 1, 2 })
    {
        Vst3Module module;
        Vst3Component plugin (module);
        ASSERT_TRUE (prepare (plugin, channels)) << channels << " channels";
        Vst3Block block (channels, 512);
        fillWithNoise (block.inputs, 5);

        int allocations = 0;
        bool allProcessed = true;
        std::thread audioThread ([&]
        {
            const int lengths[] = { 512, 100, 1, 64 };
            for (int i = 0; i < 400; ++i)
            {
                block.data.numSamples = lengths[i % 4];
                kavo::test::MallocCounter counter;
                allProcessed = plugin.asProcessor().process (block.data) == kResultOk && allProcessed;
                allocations += counter.count();
            }
        });
        audioThread.join();
        EXPECT_TRUE (allProcessed) << channels << " channels";
        EXPECT_EQ (allocations, 0) << channels << " channels, 400 blocks";
        EXPECT_TRUE (passesThrough (block)) << channels << " channels";

        // The count sees the plug-in's allocations through the C library: a block
        // longer than announced grows the wrapper's buffers, on purpose.
        Vst3Block longer (channels, 2048);
        int growth = 0;
        std::thread ([&]
        {
            kavo::test::MallocCounter counter;
            plugin.asProcessor().process (longer.data);
            growth = counter.count();
        }).join();
        EXPECT_GT (growth, 0) << channels << " channels";
    }
}
