#include "ZLocal/index/ZBulkArena.h"

#include <sys/mman.h>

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
    _capacity = bytes;
#ifdef Z_BULK_ARENA_LSAN
    // Objects here hold heap memory: the leak checker must see them.
    __lsan_register_root_region(_block, _capacity);
#endif
}

ZBulkArena::~ZBulkArena()
{
    if (!_block)
        return;
#ifdef Z_BULK_ARENA_LSAN
    __lsan_unregister_root_region(_block, _capacity);
#endif
    ::munmap(_block, _capacity);
}

void *ZBulkArena::allocate(size_t bytes, size_t alignment)
{
    size_t used = _used.load(std::memory_order_relaxed);
    for (;;) {
        const size_t start = (used + alignment - 1) & ~(alignment - 1);
        if (start > _capacity || bytes > _capacity - start)
            return nullptr;
        if (_used.compare_exchange_weak(used, start + bytes, std::memory_order_relaxed))
            return _block + start;
    }
}
