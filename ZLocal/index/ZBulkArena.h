#pragma once
// ZBulkArena: memory for many small objects made at once (the elements of a
// folder's index, its message objects), taken from the system in one block
// that is mapped and filled in one step. Where a page fault is dear (a
// virtual machine), touching fresh memory page by page costs more than
// making the objects; opening a folder of 100,000 messages makes about
// 50 MB of them.
//
// Objects are made with std::allocate_shared and a ZBulkAllocator: each
// holds the arena, so the block is given back when the last of them is gone
// (memory of objects gone earlier is not reused). When the block is full,
// the allocator takes memory from the heap. Any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

class ZBulkArena {
public:
    // A block of about bytes; none (every allocation from the heap) when the
    // system refuses it.
    explicit ZBulkArena(size_t bytes);
    ~ZBulkArena();
    ZBulkArena(const ZBulkArena &) = delete;
    ZBulkArena &operator=(const ZBulkArena &) = delete;

    // Null when the block is full.
    void *allocate(size_t bytes, size_t alignment);
    bool owns(const void *p) const
    {
        const auto at = reinterpret_cast<uintptr_t>(p), start = reinterpret_cast<uintptr_t>(_block);
        return at >= start && at - start < _capacity.load(std::memory_order_relaxed);
    }
    // Gives the pages of the block that nothing was made in back to the
    // system (a block sized for the most it could need); what is asked for
    // afterwards comes from the heap. While no other thread allocates.
    void releaseUnused();
    // Bytes of the block still mapped.
    size_t capacity() const { return _capacity.load(std::memory_order_relaxed); }

private:
    char *_block = nullptr;
    std::atomic<size_t> _capacity{0};
    std::atomic<size_t> _used{0};
};

template <typename T> class ZBulkAllocator {
public:
    using value_type = T;

    explicit ZBulkAllocator(std::shared_ptr<ZBulkArena> arena) : _arena(std::move(arena)) {}
    template <typename U> ZBulkAllocator(const ZBulkAllocator<U> &other) : _arena(other.arena()) {}

    T *allocate(size_t n)
    {
        if (void *p = _arena->allocate(n * sizeof(T), alignof(T)))
            return static_cast<T *>(p);
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T *p, size_t n)
    {
        // Memory of the block goes back with the block.
        if (!_arena->owns(p))
            std::allocator<T>().deallocate(p, n);
    }

    const std::shared_ptr<ZBulkArena> &arena() const { return _arena; }
    template <typename U> bool operator==(const ZBulkAllocator<U> &other) const { return _arena == other.arena(); }

private:
    std::shared_ptr<ZBulkArena> _arena;
};

namespace zlocal {
// From this many objects on, they are made in an arena.
inline constexpr long long bulkObjectCount = 4096;
// The memory one object made by allocate_shared takes (with its counts and
// allocator), rounded up.
template <typename T> constexpr size_t bulkFootprint() { return (sizeof(T) + 32 + 15) & ~size_t(15); }
} // namespace zlocal
