/*
 * Runs the audio side of the plug-in. Each block may first be overwritten by the looping audition
 * samples. The host's tempo, position and play state then go into atomics, and the left and right
 * channels go to the signal analyser and, while a film runs, to the film FIFO. prepareToPlay sizes
 * the analyser and the FIFO for the announced rate. The state tree and the film paths are shared
 * across threads under stateLock and filmLock. setStateInformation checks a loaded tree before
 * replaceState installs it and broadcasts the change.
 */
#include "engine/KavoProcessor.h"

#include "editor/KavoEditor.h"
#include "editor/StateValues.h"
#include "engine/HostTransport.h"
#include "engine/StateStream.h"
#include "platform/OutsideText.h"

#include <algorithm>
#include <cmath>

namespace
{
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

// Reads the file named by KAVO_AUDITION, resolved against the working directory. On any failure
// the audition stays off and the input passes through. auditionBuffer refers to auditionStorage's
// channels, so the storage has to outlive it.
void KavoProcessor::loadAudition()
{
    const auto path = kavo::environmentText ("KAVO_AUDITION");
    if (! path || path->isEmpty())
        return;

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (*path));
    if (! readAuditionFile (file, auditionStorage))
        return;

    float* const channels[2] = { auditionStorage.channel (0), auditionStorage.channel (1) };
    auditionBuffer.setDataToReferTo (channels, 2, auditionStorage.length);
    auditionActive.store (true);
}

const juce::String KavoProcessor::getName() const { return "KAVO"; }

void KavoProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A host that announces a nonsense rate gets no change at all. A block size
    // below one only means the host does not know it: 0 stands for unknown.
    if (! isUsableSampleRate (sampleRate))
        return;
    // A negative block size becomes 0, the value for unknown.
    const int knownBlockSize = std::max (samplesPerBlock, 0);

    analyser.prepare (sampleRate);
    preparedBlockSize.store (knownBlockSize);

    // The FIFO only grows, so preparing again at the same settings keeps what a
    // film writer has not read yet.
    const double wanted = std::max (2.0 * knownBlockSize + 32.0, std::ceil (sampleRate * 2.0));
    // Example: at 48000 Hz with 512-sample blocks, wanted = max(1056, 96000) = 96000 frames. The 1
    // << 22 cap only bites above about 2.1 MHz or with very large blocks.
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
            // The audition replaces the host input in every channel. Channel 0 reads audition
            // channel 0, and every later channel reads channel 1. The modulo wraps auditionPos so
            // the samples repeat end to end.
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
            // Values no host could mean count as not reported.
            const auto bpm = position->getBpm();
            // A rejected tempo keeps the last accepted one, and nothing here lowers hostBpmValid
            // once it is set.
            if (bpm && isPlausibleTempo (*bpm))
            {
                hostBpm.exchange (*bpm);
                hostBpmValid.exchange (true);
            }
            const auto ppq = position->getPpqPosition();
            if (ppq && isPlausiblePosition (*ppq))
                hostPpq.exchange (*ppq);
            hostPlaying.exchange (position->getIsPlaying());
        }
    }

    const float* left = buffer.getReadPointer (0);
    // A mono bus sends its single channel as both left and right, to the analyser and to the film
    // FIFO alike.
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
        // Only the copy happens under stateLock; serialising happens after the lock is released.
        const juce::ScopedLock lock (stateLock);
        copy = state.createCopy();
    }
    destination.reset();
    juce::MemoryOutputStream stream (destination, false);
    copy.writeToStream (stream);
}

void KavoProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    int elements = 0;
    const juce::ValueTree tree = readStateTree (data, sizeInBytes, &elements);
    if (! tree.isValid() || ! tree.hasType (juce::Identifier ("KAVO")))
        return;

    // The editor adds its settings to the root when it saves. A tree without room
    // for them would be saved in a form that this restore refuses, and the
    // settings would be lost on the next load.
    int missing = 0;
    // Example: a tree of 40 elements that lacks two editor properties is kept only if 42 stays
    // within maxStateElements.
    for (const char* name : kavo::editorStateProperties)
        missing += tree.hasProperty (name) ? 0 : 1;
    if (elements + missing > maxStateElements)
        return;

    replaceState (tree);
}

void KavoProcessor::replaceState (const juce::ValueTree& tree)
{
    {
        const juce::ScopedLock lock (stateLock);
        state = tree.createCopy();
    }
    // The edit count rises before the broadcast, so the standalone program's saving sees every
    // replaced tree.
    stateEdits.fetch_add (1);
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

void KavoProcessor::announceFinishedFilm (const juce::String& path, int droppedFrames)
{
    {
        // The path and dropped count are stored before filmFinished is raised. An editor that
        // reads them after seeing the flag therefore gets this film's values.
        const juce::ScopedLock lock (filmLock);
        lastFinishedFilm = path;
        lastFinishedFilmDropped = droppedFrames;
    }
    filmFinished.exchange (true);
}

juce::String KavoProcessor::finishedFilmPath() const
{
    const juce::ScopedLock lock (filmLock);
    return lastFinishedFilm;
}

int KavoProcessor::finishedFilmDroppedFrames() const
{
    const juce::ScopedLock lock (filmLock);
    return lastFinishedFilmDropped;
}

bool KavoProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& in = layouts.getMainInputChannelSet();
    const auto& out = layouts.getMainOutputChannelSet();
    // Input and output must be the same set, either mono or stereo; a disabled side is refused.
    if (in.isDisabled() || out.isDisabled() || in != out)
        return false;
    return in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KavoProcessor();
}
