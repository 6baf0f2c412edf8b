#include "tests/support/AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// Allocations are counted only while a counter is active on the thread, so the test framework's
// own allocations on other threads, or outside the measured stretch, never count.
//
// The framework allocates its buffers and messages with malloc, not operator new, so the C
// allocation functions are replaced too, forwarding to the C library's own. Under
// AddressSanitizer, which replaces them itself, only operator new is counted. ThreadSanitizer's
// operator new cannot be replaced either, so there the allocator's hook counts every allocation.
#if defined(__SANITIZE_THREAD__)
#define VLTN_COUNT_IN_HOOK 1
#elif defined(__SANITIZE_ADDRESS__)
#define VLTN_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VLTN_COUNT_IN_HOOK 1
#elif __has_feature(address_sanitizer)
#define VLTN_COUNT_MALLOC 0
#endif
#endif
#ifndef VLTN_COUNT_IN_HOOK
#define VLTN_COUNT_IN_HOOK 0
#endif
#if VLTN_COUNT_IN_HOOK
#define VLTN_COUNT_MALLOC 0
#include <sanitizer/allocator_interface.h>
#endif
#ifndef VLTN_COUNT_MALLOC
#define VLTN_COUNT_MALLOC 1
#endif

namespace
{
thread_local std::size_t allocations = 0;
thread_local int activeCounters = 0;

inline void count() noexcept
{
    if (activeCounters > 0)
        ++allocations;
}

} // namespace

#if VLTN_COUNT_IN_HOOK
// The sanitizer's runtime calls this after every allocation it makes for the program.
extern "C" void __sanitizer_malloc_hook (const volatile void*, std::size_t) { count(); }
#endif

#if VLTN_COUNT_MALLOC
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);

    void* malloc (std::size_t size)
    {
        count();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t n, std::size_t size)
    {
        count();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        count();
        return __libc_realloc (p, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        count();
        return __libc_memalign (alignment, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        count();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** out, std::size_t alignment, std::size_t size)
    {
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        count();
        if (void* p = __libc_memalign (alignment, size))
        {
            *out = p;
            return 0;
        }
        return ENOMEM;
    }
}
#endif

#if !VLTN_COUNT_IN_HOOK
namespace
{
void* allocate (std::size_t size)
{
    if (!VLTN_COUNT_MALLOC)
        count();
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (!VLTN_COUNT_MALLOC)
        count();
    const auto a = static_cast<std::size_t> (alignment);
    const auto rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;
    if (auto* p = std::aligned_alloc (a, rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// <new> declares the sized forms only when the compiler uses sized deallocation; replaced either way.
#if !defined(__cpp_sized_deallocation)
void operator delete (void* p, std::size_t) noexcept;
void operator delete[] (void* p, std::size_t) noexcept;
void operator delete (void* p, std::size_t, std::align_val_t) noexcept;
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept;
#endif

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
#endif

namespace vltn::test
{
AllocationCounter::AllocationCounter() : start (allocations) { ++activeCounters; }
AllocationCounter::~AllocationCounter() { --activeCounters; }
std::size_t AllocationCounter::count() const { return allocations - start; }
} // namespace vltn::test
