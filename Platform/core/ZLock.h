#pragma once
// ZLock: a plain, non-recursive lock that knows which thread holds it. A
// thread that tries to take it again while holding it gets
// NSInternalInconsistencyException instead of a silent deadlock: code that
// calls out while holding a lock, and is called back, fails loudly. Usable
// with std::lock_guard and std::unique_lock. Any thread; the thread that
// locked it unlocks it.

#include <atomic>
#include <mutex>
#include <thread>

class ZLock {
public:
    // The name appears in the reason of the re-entrance exception.
    explicit ZLock(const char *name = "ZLock") : m_name(name) {}
    ZLock(const ZLock &) = delete;
    ZLock &operator=(const ZLock &) = delete;

    // Raises NSInternalInconsistencyException when this thread holds it.
    void lock();
    // False when any thread holds it, this one included.
    bool try_lock();
    void unlock();
    // Whether the calling thread holds it.
    bool isHeldByCurrentThread() const
    {
        return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    std::mutex m_mutex;
    // Only the holder stores its own id, so a thread reading its own id here
    // is the holder, whatever the memory order.
    std::atomic<std::thread::id> m_owner{};
    const char *const m_name;
};

// Raises NSInternalInconsistencyException for a re-entrant use of the lock
// named `name` (the shared text of ZLock and ZConditionLock).
[[noreturn]] void zRaiseReentrantLock(const char *name);
