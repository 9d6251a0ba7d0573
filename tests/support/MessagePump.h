#pragma once

#include <juce_events/juce_events.h>

#include <thread>

namespace juce
{
// JUCE's own: dispatches one message of the message thread's queue.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kavo::test
{

// Dispatches messages on the message thread until condition holds; false when it
// still does not after a generous limit (a broken test, not a slow machine).
template <typename Condition>
bool dispatchMessagesUntil (Condition condition)
{
    const auto giveUp = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > giveUp)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::yield();
    }
    return true;
}

} // namespace kavo::test
