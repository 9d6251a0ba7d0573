#include "engine/KavoProcessor.h"

#include "editor/KavoEditor.h"
#include "engine/StateStream.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
// An audition file is held in memory whole. Anything longer than 30 minutes is
// refused; rates above 192 kHz count as 192 kHz, so a header claiming an absurd
// rate cannot ask for gigabytes.
constexpr double maxAuditionSeconds = 30.0 * 60.0;
constexpr double maxAuditionCountedRate = 192000.0;

// The film FIFO holds two seconds, at least two announced blocks, and never more
// than this many frames (32 MB).
constexpr juce::int64 maxFilmFifoFrames = 1 << 22;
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

    const double fileRate = reader->sampleRate;
    const double countedRate = fileRate > 0.0 && std::isfinite (fileRate) ? std::min (fileRate, maxAuditionCountedRate)
                                                                           : 48000.0;
    if ((double) reader->lengthInSamples > maxAuditionSeconds * countedRate
        || reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max())
        return;

    // Allocated without throwing: a file too big for the memory leaves the audition off.
    const int length = (int) reader->lengthInSamples;
    juce::HeapBlock<float> storage;
    storage.malloc ((size_t) length * 2);
    if (storage.get() == nullptr)
        return;

    float* const channels[2] = { storage.get(), storage.get() + length };
    if (! reader->read (channels, 2, 0, length))
        return;
    if (reader->numChannels == 1)
        juce::FloatVectorOperations::copy (channels[1], channels[0], length);

    auditionStorage = std::move (storage);
    auditionBuffer.setDataToReferTo (channels, 2, length);
    auditionActive.store (true);
}

const juce::String KavoProcessor::getName() const { return "KAVO"; }

void KavoProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A host that announces nonsense gets no change at all.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate) || samplesPerBlock < 1)
        return;

    analyser.prepare (sampleRate);
    preparedBlockSize.store (samplesPerBlock);

    // The FIFO only grows, so preparing again at the same settings keeps what a
    // film writer has not read yet.
    const double wanted = std::max (2.0 * samplesPerBlock + 32.0, std::ceil (sampleRate * 2.0));
    const int frames = (int) std::min ((double) maxFilmFifoFrames, wanted);
    if (filmAudio.capacityFrames() < frames)
        filmAudio.allocate (frames);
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
    return new KavoEditor (*this);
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

void KavoProcessor::setFilmPath (const juce::String& path)
{
    const juce::ScopedLock lock (filmLock);
    filmPath = path;
}

juce::String KavoProcessor::getFilmPath() const
{
    const juce::ScopedLock lock (filmLock);
    return filmPath;
}

void KavoProcessor::announceFinishedFilm (const juce::String& path)
{
    {
        const juce::ScopedLock lock (filmLock);
        lastFinishedFilm = path;
    }
    filmFinished.exchange (true);
}

juce::String KavoProcessor::finishedFilmPath() const
{
    const juce::ScopedLock lock (filmLock);
    return lastFinishedFilm;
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
