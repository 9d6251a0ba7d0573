#pragma once

#include "engine/AuditionFile.h"
#include "engine/FilmAudioFifo.h"
#include "engine/SignalAnalyser.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The audio processor of the plug-in and of the standalone program. Audio passes
// through untouched (except for the audition test input); every block is measured.
// Everything the renderer and the editor need lies in the public fields below.
class KavoProcessor : public juce::AudioProcessor,
                      public juce::ChangeBroadcaster
{
public:
    KavoProcessor();
    ~KavoProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    // Replaces the state tree with a deep copy of tree and announces it.
    void replaceState (const juce::ValueTree& tree);

    // The path of the film being made, written by the renderer when it starts a
    // film; guarded by filmLock, since the editor reads it on another thread.
    void setFilmPath (const juce::String& path);
    juce::String getFilmPath() const;
    // Announces a film that has ended: remembers the path of its file (empty when
    // nothing was written) and how many of its frames were dropped, then raises
    // filmFinished. The editor reads them with finishedFilmPath and
    // finishedFilmDroppedFrames, which stay that film's even when the next film has
    // started meanwhile and filmPath names the next one.
    void announceFinishedFilm (const juce::String& path, int droppedFrames = 0);
    juce::String finishedFilmPath() const;
    int finishedFilmDroppedFrames() const;

    SignalAnalyser analyser;
    std::atomic<int> preparedBlockSize { 0 };
    std::atomic<double> hostBpm { 120.0 };
    std::atomic<double> hostPpq { 0.0 };
    std::atomic<bool> hostPlaying { false };
    std::atomic<bool> hostBpmValid { false };
    std::atomic<bool> filming { false };
    std::atomic<bool> filmStopRequest { false };
    std::atomic<bool> filmStartRequest { false };
    std::atomic<bool> filmFinished { false };
    // Raised by the renderer when the film it runs cannot be written (no folder or
    // file for it, or the writer failed): the film trigger then ends the film at
    // once. Lowered when the next film is asked for.
    std::atomic<bool> filmWriteFailed { false };
    // Written by the film trigger on the message thread, read by the renderer.
    std::atomic<int> filmSizeMode { 1 };
    std::atomic<bool> filmMp4 { true };
    juce::String filmPath;           // guarded by filmLock
    juce::String lastFinishedFilm;   // guarded by filmLock
    int lastFinishedFilmDropped = 0; // guarded by filmLock
    mutable juce::CriticalSection filmLock;
    juce::CriticalSection stateLock;
    juce::ValueTree state { juce::Identifier ("KAVO") };
    // Counts the changes to state (the editor's settings, a replaced tree), so the
    // standalone program can save soon after one.
    std::atomic<juce::uint32> stateEdits { 0 };
    // Owns the audition samples; auditionBuffer refers to them.
    AuditionStorage auditionStorage;
    juce::AudioBuffer<float> auditionBuffer;
    std::atomic<bool> auditionActive { false };
    juce::int64 auditionPos = 0;
    // Interleaved audio of the running film, handed to the film writer's thread.
    FilmAudioFifo filmAudio;

private:
    void loadAudition();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavoProcessor)
};
