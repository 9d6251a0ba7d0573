#include "engine/KavoProcessor.h"

#include "engine/StateStream.h"

#include <cmath>
#include <cstdlib>

namespace
{
// An audition file is held in memory whole; anything longer is refused.
constexpr double maxAuditionSeconds = 30.0 * 60.0;
} // namespace

KavoProcessor::KavoProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    loadAudition();
}

KavoProcessor::~KavoProcessor() = default;

void KavoProcessor::loadAudition()
{
    const char* path = std::getenv ("KAVO_AUDITION");
    if (path == nullptr || *path == 0)
        return;

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path)));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels < 1)
        return;

    const double rate = reader->sampleRate > 0.0 ? reader->sampleRate : 48000.0;
    if ((double) reader->lengthInSamples > maxAuditionSeconds * rate
        || reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max())
        return;

    const int length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> buffer (2, length);
    if (! reader->read (&buffer, 0, length, 0, true, reader->numChannels > 1))
        return;
    if (reader->numChannels == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, length);

    auditionBuffer = std::move (buffer);
    auditionActive.store (true);
}

const juce::String KavoProcessor::getName() const { return "KAVO"; }

void KavoProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A host that announces nonsense gets no change at all.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate) || samplesPerBlock < 1)
        return;

    analyser.sampleRate.store (sampleRate);
    designKWeighting (sampleRate, analyser.kWeighting[0], analyser.kWeighting[2]);
    designKWeighting (sampleRate, analyser.kWeighting[1], analyser.kWeighting[3]);
    designTruePeakFilter (analyser.truePeakFilterL);
    designTruePeakFilter (analyser.truePeakFilterR);
    analyser.blockLength = std::max (1, (int) std::lround (sampleRate * 0.1));
    analyser.reset();
    preparedBlockSize.store (samplesPerBlock);
    // Room for two seconds of film audio, at least two announced blocks.
    filmAudio.allocate (std::max (2 * samplesPerBlock + 32, (int) std::ceil (sampleRate * 2.0)));
}

void KavoProcessor::releaseResources() {}

void KavoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();
    if (n < 1 || c < 1)
        return;

    if (auditionActive.load())
    {
        const int length = auditionBuffer.getNumSamples();
        if (length > 0)
        {
            for (int k = 0; k < c; ++k)
            {
                const float* source = auditionBuffer.getReadPointer (std::min (k, 1));
                float* dest = buffer.getWritePointer (k);
                for (int i = 0; i < n; ++i)
                    dest[i] = source[(auditionPos + i) % length];
            }
            auditionPos += n;
        }
    }

    if (auto* host = getPlayHead())
    {
        if (const auto position = host->getPosition())
        {
            if (const auto bpm = position->getBpm())
            {
                hostBpm.exchange (*bpm);
                hostBpmValid.exchange (true);
            }
            if (const auto ppq = position->getPpqPosition())
                hostPpq.exchange (*ppq);
            hostPlaying.exchange (position->getIsPlaying());
        }
    }

    const float* left = buffer.getReadPointer (0);
    const float* right = c > 1 ? buffer.getReadPointer (1) : left;
    analyser.numChannels.exchange (c);
    analyser.process (left, right, n);

    if (filming.load())
        filmAudio.push (left, right, n);
}

double KavoProcessor::getTailLengthSeconds() const { return 0.0; }
bool KavoProcessor::acceptsMidi() const { return false; }
bool KavoProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* KavoProcessor::createEditor()
{
    // Until the real editor exists the plug-in shows a plain placeholder view.
    return new juce::GenericAudioProcessorEditor (*this);
}

bool KavoProcessor::hasEditor() const { return true; }
int KavoProcessor::getNumPrograms() { return 1; }
int KavoProcessor::getCurrentProgram() { return 0; }
void KavoProcessor::setCurrentProgram (int) {}
const juce::String KavoProcessor::getProgramName (int) { return {}; }
void KavoProcessor::changeProgramName (int, const juce::String&) {}

void KavoProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    juce::ValueTree copy;
    {
        const juce::ScopedLock lock (stateLock);
        copy = state.createCopy();
    }
    destination.reset();
    juce::MemoryOutputStream stream (destination, false);
    copy.writeToStream (stream);
}

void KavoProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ValueTree tree = readStateTree (data, sizeInBytes);
    if (tree.isValid() && tree.hasType (juce::Identifier ("KAVO")))
        replaceState (tree);
}

void KavoProcessor::replaceState (const juce::ValueTree& tree)
{
    {
        const juce::ScopedLock lock (stateLock);
        state = tree.createCopy();
    }
    sendChangeMessage();
}

bool KavoProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& in = layouts.getMainInputChannelSet();
    const auto& out = layouts.getMainOutputChannelSet();
    if (in.isDisabled() || out.isDisabled() || in != out)
        return false;
    return in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KavoProcessor();
}
