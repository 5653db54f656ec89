/*
 * Pairs a mutex with its holder's thread id, so lock() can raise on re-entry before it would
 * block.
 */
#include "Platform/core/ZLock.h"

#include "Platform/core/ZException.h"

void zRaiseReentrantLock(const char *name)
{
    ZException::raise(NSInternalInconsistencyException,
                      "%s: re-entrant use by the thread that already holds it", name);
}

void ZLock::lock()
{
    if (isHeldByCurrentThread())
        zRaiseReentrantLock(m_name);
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

bool ZLock::try_lock()
{
    if (!m_mutex.try_lock())
        return false;
    m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

void ZLock::unlock()
{
    // Cleared while the mutex is still held; afterwards it could erase the next holder's id.
    m_owner.store(std::thread::id(), std::memory_order_relaxed);
    m_mutex.unlock();
}
