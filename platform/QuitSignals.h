#pragma once

namespace kavo
{

// From this call on, SIGINT (Ctrl+C in a terminal) and SIGTERM ask the running JUCE
// application to quit as the system would (JUCEApplicationBase::systemRequestedQuit)
// on its message thread, so it ends in order and saves what it keeps. The handler
// itself only writes a byte into a pipe that the message loop watches. Linux and BSD
// only; elsewhere nothing changes. Call it on the message thread.
void quitOnTerminationSignals();

} // namespace kavo
