/*
 * Counts heap allocations per thread by intercepting the program's allocator. Normally it defines
 * malloc, its relatives and operator new itself, notes the calls and forwards them to glibc; under
 * a sanitizer a hook does the noting. Both routes end in noteAllocation, which raises a
 * thread-local tally while a thread-local flag is set. An AllocationCounter sets that flag for its
 * lifetime and reports how far the tally has moved since its construction.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TORVANE_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Nested rather than joined with &&, because a preprocessor without __has_feature could not parse
// the call even after a false defined test.
#define TORVANE_SANITIZED_ALLOCATOR 1
#endif
#endif

namespace
{
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

inline void noteAllocation() noexcept
{
    if (counting)
        ++allocations;
}
} // namespace

#if TORVANE_SANITIZED_ALLOCATOR
// A sanitizer owns malloc and operator new, so replacing them would hide every allocation
// from it; its own hook sees each one instead (realloc and aligned new included).
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));
namespace
{
[[maybe_unused]] const int hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks ([] (const volatile void*, std::size_t) { noteAllocation(); },
                                               [] (const volatile void*) {});
} // namespace
#else
// glibc's own entry points, so the replacements below can forward to them.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void __libc_free (void*);
extern "C" void* __libc_memalign (std::size_t, std::size_t);
extern "C" void* __libc_valloc (std::size_t);
extern "C" void* __libc_pvalloc (std::size_t);

extern "C" void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

// Each call counts, even one that shrinks the block or leaves it in place.
extern "C" void* realloc (void* pointer, std::size_t size)
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

extern "C" void free (void* pointer)
{
    __libc_free (pointer);
}

// The aligned family too: libraries such as FFTW allocate through them.
extern "C" void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

extern "C" void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

extern "C" int posix_memalign (void** pointer, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    // Accepts powers of two from the pointer size up: 24 & 23 is 16, so 24 is refused, while 32 &
    // 31 is 0. A refused call leaves *pointer untouched but has already been counted.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    *pointer = __libc_memalign (alignment, size);
    return *pointer != nullptr ? 0 : 12; // ENOMEM
}

extern "C" void* valloc (std::size_t size)
{
    noteAllocation();
    return __libc_valloc (size);
}

extern "C" void* pvalloc (std::size_t size)
{
    noteAllocation();
    return __libc_pvalloc (size);
}

void* operator new (std::size_t size)
{
    noteAllocation();
    // operator new must give a non-null pointer even for size 0, hence the 1. Going straight to
    // __libc_malloc also keeps malloc from counting the call a second time.
    if (auto* p = __libc_malloc (size > 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    // The scalar form does the counting; noting it here too would count it twice.
    return operator new (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size > 0 ? size : 1);
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}
void operator delete (void* p) noexcept
{
    __libc_free (p);
}
void operator delete[] (void* p) noexcept
{
    __libc_free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    __libc_free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    __libc_free (p);
}


void* operator new (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    if (auto* p = __libc_memalign (static_cast<std::size_t> (alignment), size > 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return operator new (size, alignment);
}
// glibc frees memalign blocks like any others, so the alignment is not needed.
void operator delete (void* p, std::align_val_t) noexcept
{
    __libc_free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    __libc_free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    __libc_free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    __libc_free (p);
}
#endif

namespace torvane::test
{
// Counters may nest. If an outer one starts at tally 5 and an inner one at 8, then at tally 10
// they report 5 and 2. The previous flag is saved so that the inner destructor leaves the outer
// counter running.
AllocationCounter::AllocationCounter() noexcept
    : startCount (allocations)
    , wasCounting (counting)
{
    counting = true;
}

AllocationCounter::~AllocationCounter()
{
    counting = wasCounting;
}

// Must be called on the constructing thread, since the tally read here is the calling thread's
// own.
std::size_t AllocationCounter::count() const noexcept
{
    return allocations - startCount;
}
} // namespace torvane::test
