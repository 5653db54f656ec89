/*
 * Reads the process's heap total from whichever allocator the build uses: the sanitizer runtime's
 * counter when one is compiled in, else glibc's mallinfo2.
 */
#include "TestSupport/ZTestMemory.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OSTREL_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OSTREL_SANITIZER_ALLOCATOR 1
#endif

#ifdef OSTREL_SANITIZER_ALLOCATOR
#include <cstddef>

// Part of every sanitizer runtime; g++ ships no header declaring it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();

quint64 zAllocatedBytes()
{
    return quint64(__sanitizer_get_current_allocated_bytes());
}
#else
#include <malloc.h>

quint64 zAllocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    // Large blocks are mapped on their own and counted only in hblkhd, so uordblks alone would
    // miss big buffers.
    return quint64(info.uordblks) + quint64(info.hblkhd);
}
#endif
