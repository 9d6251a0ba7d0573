#pragma once

namespace kavo
{

// From this call on, SIGINT (Ctrl+C in a terminal), SIGTERM and SIGHUP (the terminal
// closes) ask the running JUCE application to quit as the system would
// (JUCEApplicationBase::systemRequestedQuit) on its message thread, so it ends in
// order and saves what it keeps. The handler itself only writes a byte into a pipe
// that the message loop watches. Signals that come within a second of the first are
// part of the same request (a closing terminal sends two hang-ups at once). A signal
// that comes later ends the process with the signal's own default action, and so
// does the first one when the message thread has neither taken it up nor used any
// CPU time for a few seconds (it is stuck, not busy), or in any case a minute after
// it, whatever the program does meanwhile. The timing runs on alarm(), so this is
// for a program of its own, never for a plug-in inside a host. SIGHUP stays ignored
// when the program was started with it ignored (nohup). Linux and BSD only;
// elsewhere nothing changes. Call it on the message thread.
void quitOnTerminationSignals();

// The limit after the first signal, in seconds.
inline constexpr int quitLimitSeconds = 60;

// Tells the above that the program is quitting by another way (its window was closed)
// and its message loop has ended: a first signal from now on is not taken for a sign
// of a stuck program, for the quit may still be completing a film. The minute's limit
// and a second signal still end the process.
void quitSignalsFindTheQuitUnderWay();

} // namespace kavo
