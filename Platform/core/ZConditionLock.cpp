/*
 * Keeps the long hold in the flag m_locked, not in m_mutex, which guards only the short steps that
 * test or change the state. Taking goes through take() once the flag is clear and any wanted
 * condition matches; releasing clears flag and owner, then wakes the waiters on m_changed.
 */
#include "Platform/core/ZConditionLock.h"

#include "Platform/core/ZLock.h"

void ZConditionLock::checkNotHeldByCurrentThread() const
{
    if (m_locked && m_owner == std::this_thread::get_id())
        zRaiseReentrantLock(m_name);
}

void ZConditionLock::take()
{
    m_locked = true;
    m_owner = std::this_thread::get_id();
}

void ZConditionLock::lock()
{
    std::unique_lock guard(m_mutex);
    // Must come before the wait: a holder waiting for its own m_locked to clear would sleep
    // forever.
    checkNotHeldByCurrentThread();
    m_changed.wait(guard, [this] { return !m_locked; });
    take();
}

void ZConditionLock::unlock()
{
    {
        std::lock_guard guard(m_mutex);
        m_locked = false;
        m_owner = std::thread::id();
    }
    m_changed.notify_all();
}

bool ZConditionLock::tryLock()
{
    std::lock_guard guard(m_mutex);
    if (m_locked)
        return false;
    take();
    return true;
}

void ZConditionLock::lockWhenCondition(int condition)
{
    std::unique_lock guard(m_mutex);
    checkNotHeldByCurrentThread();
    m_changed.wait(guard, [&] { return !m_locked && m_condition == condition; });
    take();
}

bool ZConditionLock::lockWhenCondition(int condition, std::chrono::milliseconds timeout)
{
    std::unique_lock guard(m_mutex);
    checkNotHeldByCurrentThread();
    // The result is the predicate's last value, so a lock that is free and matching at the
    // deadline is still taken.
    if (!m_changed.wait_for(guard, timeout,
                            [&] { return !m_locked && m_condition == condition; }))
        return false;
    take();
    return true;
}

bool ZConditionLock::tryLockWhenCondition(int condition)
{
    std::lock_guard guard(m_mutex);
    if (m_locked || m_condition != condition)
        return false;
    take();
    return true;
}

void ZConditionLock::unlockWithCondition(int condition)
{
    {
        std::lock_guard guard(m_mutex);
        m_condition = condition;
        m_locked = false;
        m_owner = std::thread::id();
    }
    // Waiters for different values share m_changed; waking just one could pick a thread whose
    // value does not match.
    m_changed.notify_all();
}

int ZConditionLock::condition() const
{
    std::lock_guard guard(m_mutex);
    return m_condition;
}
