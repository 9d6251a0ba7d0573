#pragma once

// Replaces the program's global operator new and delete so a test can count the
// heap allocations the current thread makes, and so show that the audio path
// allocates nothing. Include it in one source file of a test program only. It is
// kept out of the support library on purpose: replacing the operators in every
// test program would hide mismatched new and delete from AddressSanitizer.

#include <cstdlib>
#include <new>

namespace kavo::test::allocation
{
inline thread_local bool counting = false;
inline thread_local int count = 0;

// Kept out of line so the compiler does not pair the replaced operators with
// malloc and free itself.
[[gnu::noinline]] inline void* allocate (std::size_t size)
{
    if (counting)
        ++count;
    return std::malloc (size == 0 ? 1 : size);
}

[[gnu::noinline]] inline void* allocateOrAbort (std::size_t size)
{
    if (void* p = allocate (size))
        return p;
    std::abort();
}

[[gnu::noinline]] inline void release (void* p) noexcept { std::free (p); }
} // namespace kavo::test::allocation

void* operator new (std::size_t size) { return kavo::test::allocation::allocateOrAbort (size); }
void* operator new[] (std::size_t size) { return kavo::test::allocation::allocateOrAbort (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return kavo::test::allocation::allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return kavo::test::allocation::allocate (size); }
void operator delete (void* p) noexcept { kavo::test::allocation::release (p); }
void operator delete[] (void* p) noexcept { kavo::test::allocation::release (p); }
void operator delete (void* p, std::size_t) noexcept { kavo::test::allocation::release (p); }
void operator delete[] (void* p, std::size_t) noexcept { kavo::test::allocation::release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { kavo::test::allocation::release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { kavo::test::allocation::release (p); }

namespace kavo::test
{
// Counts the current thread's allocations from construction until destruction.
class AllocationCounter
{
public:
    AllocationCounter() noexcept
    {
        allocation::count = 0;
        allocation::counting = true;
    }
    ~AllocationCounter() { allocation::counting = false; }
    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    int count() const noexcept { return allocation::count; }
};
} // namespace kavo::test
