#include "tools/common/GlThreadCall.h"

#include <memory>
#include <mutex>

namespace kavo::dev
{
namespace
{
// One function handed to the GL thread. The mutex lets the waiting side cancel
// it after a timeout without racing against it starting.
struct GlTask
{
    std::function<void()> fn;
    std::mutex mutex;
    bool cancelled = false, ran = false;
    juce::WaitableEvent done;
};
} // namespace

bool callOnGlThread (juce::OpenGLContext& context, std::function<void()> fn, double timeoutSeconds)
{
    // Shared: the GL thread may still hold the task after a cancelled call returned.
    auto task = std::make_shared<GlTask>();
    task->fn = std::move (fn);
    context.executeOnGLThread ([task] (juce::OpenGLContext&)
    {
        {
            const std::lock_guard<std::mutex> lock (task->mutex);
            if (! task->cancelled)
            {
                task->fn();
                task->ran = true;
            }
        }
        task->done.signal();
    }, false);

    if (task->done.wait ((int) (timeoutSeconds * 1000.0)))
        return true;

    // Timed out: cancel it unless it is running right now, in which case wait.
    // It may also have finished between the wait and the lock.
    std::unique_lock<std::mutex> lock (task->mutex, std::try_to_lock);
    if (lock.owns_lock())
    {
        task->cancelled = ! task->ran;
        return task->ran;
    }
    task->done.wait (-1);
    return true;
}

} // namespace kavo::dev
