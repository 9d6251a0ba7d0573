/*
 * Drives one film through the processor's film flags. FilmRequest turns the environment into a
 * request. FilmSequence sets the size, container and audio-keeping flags and requests the start as
 * soon as it is built. Its step then moves starting, filming, stopping, done as the renderer
 * clears each request. FilmTrigger owns a sequence and calls step from its own thread until done,
 * and its destructor abandons whatever is unfinished.
 */
#include "editor/FilmTrigger.h"

#include "editor/StateValues.h"
#include "engine/KavoProcessor.h"
#include "platform/OutsideText.h"

#include <cmath>

namespace
{
// The wait between steps in milliseconds; stop() notifies the thread so it can wake before the
// wait ends.
constexpr int pollMs = 2;
} // namespace

std::optional<FilmRequest> FilmRequest::fromEnvironment()
{
    const auto seconds = kavo::environmentText ("KAVO_FILM");
    if (! seconds)
        return std::nullopt;

    FilmRequest request = untilStopped();
    request.seconds = seconds->trim().getDoubleValue();
    // The negated comparison also rejects NaN: "abc" parses to 0 and is refused, while "10" gives
    // a 10-second film.
    if (! (request.seconds > 0.0) || ! std::isfinite (request.seconds))
        return std::nullopt;
    return request;
}

FilmRequest FilmRequest::untilStopped()
{
    FilmRequest request;
    if (const auto mode = kavo::environmentText ("KAVO_FILM_SIZE"))
        request.sizeMode = kavo::parseDecimalPrefix (*mode);
    if (const auto mov = kavo::environmentText ("KAVO_FILM_MOV"))
        request.mp4 = mov->trim().isEmpty() || mov->trim() == "0";
    return request;
}

// --- FilmSequence --------------------------------------------------------------

FilmSequence::FilmSequence (KavoProcessor& processor, FilmRequest r)
    : proc (processor), request (r)
{
    proc.filmSizeMode.exchange (request.sizeMode);
    proc.filmMp4.exchange (request.mp4);
    // A failure left from an earlier film is cleared, so it cannot end this one at its first step.
    proc.filmWriteFailed.exchange (false);
    // Audio is kept from now on; the film takes what comes in once the renderer
    // has started it.
    proc.filming.exchange (true);
    proc.filmStartRequest.exchange (true);
}

void FilmSequence::step (double now)
{
    switch (current)
    {
        case Stage::starting:
            // The film's time counts from the frame that took the request.
            if (! proc.filmStartRequest.load())
            {
                filmStart = now;
                current = Stage::filming;
            }
            break;

        case Stage::filming:
            // A film that cannot be written ends at once; its audio is of no use.
            if (proc.filmWriteFailed.load())
            {
                proc.filming.exchange (false);
                proc.filmStopRequest.exchange (true);
                current = Stage::stopping;
            }
            else if (stopAsked.load() || (request.seconds > 0.0 && now - filmStart >= request.seconds))
            {
                proc.filmStopRequest.exchange (true);
                current = Stage::stopping;
            }
            break;

        case Stage::stopping:
            // Audio keeping ends only after the renderer has cleared the stop request, so the
            // audio is as long as the picture.
            if (! proc.filmStopRequest.load())
            {
                proc.filming.exchange (false);
                current = Stage::done;
            }
            break;

        case Stage::done:
            break;
    }
}

void FilmSequence::abandon()
{
    // A finished sequence leaves the flags as the run set them.
    if (current == Stage::done)
        return;
    proc.filmStartRequest.exchange (false);
    proc.filmStopRequest.exchange (false);
    proc.filming.exchange (false);
    current = Stage::done;
}

// --- FilmTrigger ---------------------------------------------------------------

FilmTrigger::FilmTrigger (KavoProcessor& processor, FilmRequest request)
    : juce::Thread ("KAVO film trigger"),
      sequence (processor, request)
{
    startThread();
}

FilmTrigger::~FilmTrigger()
{
    // The thread has exited before abandon runs, so step and abandon never overlap; notify cuts
    // the wait short and -1 waits without a timeout.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
    sequence.abandon();
}

void FilmTrigger::stop()
{
    sequence.stop();
    notify();
}

void FilmTrigger::run()
{
    while (! threadShouldExit() && sequence.stage() != FilmSequence::Stage::done)
    {
        // The millisecond counter in seconds serves as the steady clock that step expects.
        sequence.step (juce::Time::getMillisecondCounterHiRes() * 0.001);
        wait (pollMs);
    }
}
