#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <thread>

namespace juce
{
// JUCE's own step of its message loop (the build forbids modal loops, so
// MessageManager::runDispatchLoopUntil does not exist): delivers one pending message,
// or returns false at once when none is waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kavo::test
{

// Delivers the message thread's messages until condition holds; false when it still
// does not hold after limit.
template <typename Condition>
bool deliverMessagesUntil (Condition&& condition, std::chrono::milliseconds limit = std::chrono::seconds (20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

} // namespace kavo::test
