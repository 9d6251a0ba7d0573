#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

class KavoProcessor;

// A film to make: its length in seconds (0: until it is stopped), the film size
// mode (default 1, portrait 1080 x 1920) and the container. The environment can
// ask for a film at start-up: KAVO_FILM holds the seconds to film, KAVO_FILM_SIZE
// the size mode and KAVO_FILM_MOV, set to anything but "" or "0", asks for a
// QuickTime file instead of MP4.
struct FilmRequest
{
    double seconds = 0.0;
    int sizeMode = 1;
    bool mp4 = true;

    // The request of the environment, if any: KAVO_FILM must be a positive number
    // of seconds.
    static std::optional<FilmRequest> fromEnvironment();
    // A film the user starts and stops (the F key): no set length, with the size
    // and container of KAVO_FILM_SIZE and KAVO_FILM_MOV when they are set.
    static FilmRequest untilStopped();
};

// The steps of one film through the processor's film flags: start (size, container,
// audio kept, start requested), wait until the renderer has taken the start, film
// for the requested time from then on (or until stop is asked), request the stop,
// and stop keeping audio once the renderer has taken the stop, so the film's audio
// lasts as long as its picture. A film the renderer reports as not writable is
// stopped at once, its audio no longer kept.
class FilmSequence
{
public:
    enum class Stage
    {
        starting,  // start requested, the renderer has not taken it yet
        filming,   // the film runs for the requested time or until stop is asked
        stopping,  // stop requested, the renderer has not taken it yet
        done
    };

    // Requests the start at once.
    FilmSequence (KavoProcessor& processor, FilmRequest request);

    // One step at time now (seconds of any steady clock).
    void step (double now);
    // Asks for the end of the film (any thread): the stop is requested at the
    // first step that finds the film running.
    void stop() noexcept { stopAsked.store (true); }
    // Ends the sequence early, as when the editor closes: no request is left behind
    // for a later renderer (which would have no film to end and report a failure),
    // and the processor stops keeping audio. The renderer's writer completes a film
    // it has begun.
    void abandon();

    Stage stage() const noexcept { return current; }

private:
    KavoProcessor& proc;
    const FilmRequest request;
    Stage current = Stage::starting;
    double filmStart = 0.0;
    std::atomic<bool> stopAsked { false };
};

// Runs a film sequence on a thread of its own, so the film lasts its seconds to
// within a frame however busy the message thread is. The editor reports the film
// like any other.
class FilmTrigger : private juce::Thread
{
public:
    FilmTrigger (KavoProcessor& processor, FilmRequest request);
    ~FilmTrigger() override;

    // Ends the film early, or one without a set length.
    void stop();

private:
    void run() override;

    FilmSequence sequence;
};
