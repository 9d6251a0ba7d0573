#pragma once

// Replaces the C library's allocation functions (malloc, calloc, realloc and the
// aligned ones) in the program, and with them those of every library it loads, so a
// test can count the heap allocations the current thread makes there. JUCE's
// HeapBlock, and so its arrays, audio buffers and memory blocks, allocate this way;
// with AllocationCounter.h, whose operator new allocates through malloc, every heap
// allocation is counted. Include it in one source file of a test program only.
//
// Each replacement hands the call on to the allocator the program would have used:
// AddressSanitizer's where it runs (its interceptors), else the C library's. It does
// so as a tail call (the replacements are left uninstrumented and call functions
// declared noexcept, so that the compiler makes it one): the leak checker then sees
// the real caller, and knows the dynamic loader's own allocations, which it does
// not report, from the program's.

#include <cerrno>
#include <cstddef>
#include <cstdint>

extern "C"
{
void* __libc_malloc (std::size_t) noexcept;
void* __libc_calloc (std::size_t, std::size_t) noexcept;
void* __libc_realloc (void*, std::size_t) noexcept;
void* __libc_memalign (std::size_t, std::size_t) noexcept;

// Defined only when AddressSanitizer's runtime is loaded.
[[gnu::weak]] void* __interceptor_malloc (std::size_t) noexcept;
[[gnu::weak]] void* __interceptor_calloc (std::size_t, std::size_t) noexcept;
[[gnu::weak]] void* __interceptor_realloc (void*, std::size_t) noexcept;
[[gnu::weak]] void* __interceptor_memalign (std::size_t, std::size_t) noexcept;
[[gnu::weak]] void* __interceptor_aligned_alloc (std::size_t, std::size_t) noexcept;
[[gnu::weak]] int __interceptor_posix_memalign (void**, std::size_t, std::size_t) noexcept;
}

namespace kavo::test::malloc_calls
{
inline thread_local bool counting = false;
inline thread_local int count = 0;
inline thread_local std::size_t largest = 0;
inline thread_local std::size_t total = 0;

[[gnu::no_sanitize ("address", "undefined")]] inline void noteCall (std::size_t bytes) noexcept
{
    if (counting)
    {
        ++count;
        largest = bytes > largest ? bytes : largest;
        total += bytes;
    }
}
} // namespace kavo::test::malloc_calls

extern "C"
{
[[gnu::no_sanitize ("address", "undefined")]] void* malloc (std::size_t size) noexcept
{
    kavo::test::malloc_calls::noteCall (size);
    return __interceptor_malloc != nullptr ? __interceptor_malloc (size) : __libc_malloc (size);
}

[[gnu::no_sanitize ("address", "undefined")]] void* calloc (std::size_t count, std::size_t size) noexcept
{
    std::size_t bytes = 0;
    kavo::test::malloc_calls::noteCall (__builtin_mul_overflow (count, size, &bytes) ? SIZE_MAX : bytes);
    return __interceptor_calloc != nullptr ? __interceptor_calloc (count, size) : __libc_calloc (count, size);
}

[[gnu::no_sanitize ("address", "undefined")]] void* realloc (void* p, std::size_t size) noexcept
{
    kavo::test::malloc_calls::noteCall (size);
    return __interceptor_realloc != nullptr ? __interceptor_realloc (p, size) : __libc_realloc (p, size);
}

[[gnu::no_sanitize ("address", "undefined")]] void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    kavo::test::malloc_calls::noteCall (size);
    return __interceptor_memalign != nullptr ? __interceptor_memalign (alignment, size) : __libc_memalign (alignment, size);
}

[[gnu::no_sanitize ("address", "undefined")]] void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    kavo::test::malloc_calls::noteCall (size);
    return __interceptor_aligned_alloc != nullptr ? __interceptor_aligned_alloc (alignment, size) : __libc_memalign (alignment, size);
}

[[gnu::no_sanitize ("address", "undefined")]] int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    kavo::test::malloc_calls::noteCall (size);
    if (__interceptor_posix_memalign != nullptr)
        return __interceptor_posix_memalign (result, alignment, size);
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
}

namespace kavo::test
{
// Counts the current thread's calls to the functions above from construction until
// destruction, and the bytes they asked for: the largest request and all of them.
class MallocCounter
{
public:
    MallocCounter() noexcept
    {
        malloc_calls::count = 0;
        malloc_calls::largest = 0;
        malloc_calls::total = 0;
        malloc_calls::counting = true;
    }
    ~MallocCounter() { malloc_calls::counting = false; }
    MallocCounter (const MallocCounter&) = delete;
    MallocCounter& operator= (const MallocCounter&) = delete;

    int count() const noexcept { return malloc_calls::count; }
    std::size_t largest() const noexcept { return malloc_calls::largest; }
    std::size_t total() const noexcept { return malloc_calls::total; }
};
} // namespace kavo::test
