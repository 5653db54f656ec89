#pragma once
// What the two sources of ZJobCenter share: the holder of the waiting lock,
// the log line of an ignored exception, and the center's private records.
// ZJobCenter.cpp keeps the bookkeeping (lists, removal, observers, quitting),
// ZJobCenterDispatch.cpp admission and dispatch (posting, choosing, running).

#include <QString>
#include <memory>

#include "Platform/core/ZConditionLock.h"
#include "ZBasic/jobs/ZJobCenter.h"

namespace zb::jobcenter {

// Holds the waiting lock; releases it with the condition it had unless told
// otherwise, also when an exception passes.
class WaitingLock {
public:
    explicit WaitingLock(ZConditionLock &lock) : m_lock(lock)
    {
        m_lock.lock();
        m_condition = m_lock.condition();
    }
    ~WaitingLock()
    {
        if (m_held)
            m_lock.unlockWithCondition(m_condition);
    }
    WaitingLock(const WaitingLock &) = delete;
    WaitingLock &operator=(const WaitingLock &) = delete;
    int condition() const { return m_condition; }
    void unlockWithCondition(int condition)
    {
        m_held = false;
        m_lock.unlockWithCondition(condition);
    }
    void unlock() { unlockWithCondition(m_condition); }

private:
    ZConditionLock &m_lock;
    int m_condition = 0;
    bool m_held = true;
};

// Logs an exception raised by a delegate or observer method, which goes no
// further.
void logIgnored(const QString &className, const char *selector);

} // namespace zb::jobcenter

struct ZJobCenter::DelegateState {
    std::shared_ptr<ZObject> delegate;
    ZJobCenterShouldAddJob *shouldAdd = nullptr;         // valid while delegate is held
    ZJobCenterShouldExecuteJob *shouldExecute = nullptr; // valid while delegate is held
};

struct ZJobCenter::Chosen {
    std::shared_ptr<ZJob> job;
    bool activate = false;
    bool stop = false;
};

// Copies of both lists, with the generation they had.
struct ZJobCenter::Lists {
    ZJobList waiting;
    ZJobList running;
    quint64 generation = 0;
};
