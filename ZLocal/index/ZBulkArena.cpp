/*
 * Hands out pieces of one anonymous memory mapping by moving an offset forward, with no record of
 * single pieces. Threads compete for the offset by compare and exchange, and a refused mapping
 * leaves the capacity at 0, so requests answer null. releaseUnused cuts the mapping down to the
 * pages in use, and the destructor unmaps what is left.
 */
#include "ZLocal/index/ZBulkArena.h"

#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define Z_BULK_ARENA_LSAN 1
#endif

ZBulkArena::ZBulkArena(size_t bytes)
{
    if (bytes == 0)
        return;
    void *block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED)
        return;
    _block = static_cast<char *>(block);
    _capacity.store(bytes, std::memory_order_relaxed);
#ifdef Z_BULK_ARENA_LSAN
    // Objects here hold heap memory: the leak checker must see them.
    __lsan_register_root_region(_block, bytes);
#endif
}

ZBulkArena::~ZBulkArena()
{
    if (!_block)
        return;
#ifdef Z_BULK_ARENA_LSAN
    __lsan_unregister_root_region(_block, _capacity.load(std::memory_order_relaxed));
#endif
    ::munmap(_block, _capacity.load(std::memory_order_relaxed));
}

void ZBulkArena::releaseUnused()
{
    const size_t capacity = _capacity.load(std::memory_order_relaxed);
    if (!_block)
        return;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages, as munmap needs a page boundary: 5000 bytes used with pages of
    // 4096 keep 8192.
    const size_t kept = (std::min(_used.load(std::memory_order_relaxed), capacity) + page - 1) / page * page;
    if (kept >= capacity)
        return;
#ifdef Z_BULK_ARENA_LSAN
    __lsan_unregister_root_region(_block, capacity);
    if (kept > 0)
        __lsan_register_root_region(_block, kept);
#endif
    ::munmap(_block + kept, capacity - kept);
    // Nothing more is made in the block: an allocation past it fails.
    _used.store(kept, std::memory_order_relaxed);
    _capacity.store(kept, std::memory_order_relaxed);
    if (kept == 0)
        _block = nullptr;
}

void *ZBulkArena::allocate(size_t bytes, size_t alignment)
{
    size_t used = _used.load(std::memory_order_relaxed);
    for (;;) {
        const size_t capacity = _capacity.load(std::memory_order_relaxed);
        // The alignment must be a power of two: an offset of 13 aligned to 8 becomes 16.
        const size_t start = (used + alignment - 1) & ~(alignment - 1);
        // The first test keeps the subtraction from wrapping.
        if (start > capacity || bytes > capacity - start)
            return nullptr;
        // On failure the call reloads used, so the next turn starts from the current offset.
        if (_used.compare_exchange_weak(used, start + bytes, std::memory_order_relaxed))
            return _block + start;
    }
}
