#pragma once

// Replaces the global operator new (see AllocationCounter.h): include it in one
// source file of a test program only.
#include "support/AllocationCounter.h"
#include "support/ContentHarness.h"

namespace kavo::test
{

// The heap allocations of one draw of a content once a few draws at the same
// tile have let its lists grow.
inline int steadyDrawAllocations (ContentHarness& harness, Content& content, float x, float y, float w, float h)
{
    for (int warmUp = 0; warmUp < 3; ++warmUp)
        harness.drawQueued (content, x, y, w, h);
    AllocationCounter counter;
    harness.drawQueued (content, x, y, w, h);
    return counter.count();
}

} // namespace kavo::test
