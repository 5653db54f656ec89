#pragma once
// ZConditionLock: a lock with an integer condition. lockWhenCondition waits
// until the condition has the value and takes the lock; unlockWithCondition
// sets the value, releases the lock and wakes the waiters. Any thread.

#include <chrono>
#include <condition_variable>
#include <mutex>

class ZConditionLock {
public:
    explicit ZConditionLock(int condition = 0) : m_condition(condition) {}
    ZConditionLock(const ZConditionLock &) = delete;
    ZConditionLock &operator=(const ZConditionLock &) = delete;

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
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_locked = false; // guarded by m_mutex
    int m_condition;       // guarded by m_mutex
};
