#pragma once
// ZConditionLock: a lock with an integer condition. lockWhenCondition waits
// until the condition has the value and takes the lock; unlockWithCondition
// sets the value, releases the lock and wakes the waiters. Like ZLock it
// knows its holder: a thread that tries to take it again while holding it
// gets NSInternalInconsistencyException instead of a deadlock. Any thread.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class ZConditionLock {
public:
    // The name appears in the reason of the re-entrance exception.
    explicit ZConditionLock(int condition = 0, const char *name = "ZConditionLock")
        : m_condition(condition), m_name(name)
    {}
    ZConditionLock(const ZConditionLock &) = delete;
    ZConditionLock &operator=(const ZConditionLock &) = delete;

    // Each way of waiting for the lock raises NSInternalInconsistencyException
    // when the calling thread holds it already; the try forms answer false.
    void lock();
    void unlock();
    bool tryLock();
    void lockWhenCondition(int condition);
    // False when the time-out passed before the condition held.
    bool lockWhenCondition(int condition, std::chrono::milliseconds timeout);
    bool tryLockWhenCondition(int condition);
    void unlockWithCondition(int condition);
    // The current condition; read it while holding the lock for a stable value.
    int condition() const;

private:
    // Called with m_mutex held; raises when this thread is the holder.
    void checkNotHeldByCurrentThread() const;
    void take();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_locked = false;   // guarded by m_mutex
    std::thread::id m_owner; // guarded by m_mutex
    int m_condition;         // guarded by m_mutex
    const char *const m_name;
};
