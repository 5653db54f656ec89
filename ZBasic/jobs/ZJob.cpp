/*
 * Carries a job from its making to its end. A factory picks the concrete class, invoke() marks the
 * job executed and makes its call, and abort() marks it aborted from whichever thread asks. Both
 * marks live in one atomic value, which settles a race between the two without a lock. Abort hooks
 * are stored under a mutex but called after it is released, and a thread-local pointer lets the
 * running work find its own job. Observers are registered with the default notification center,
 * one event interface at a time.
 */
#include "ZBasic/jobs/ZJob.h"

#include "Platform/core/ZFormat.h"
#include "Platform/core/ZNotification.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZInvocation.h"
#include "ZBasic/jobs/ZInvocationJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/jobs/ZJobCenterDelegate.h"
#include "ZBasic/jobs/ZTargetSelectorJob.h"

#include <exception>

Z_DEFINE_CLASS(ZJob, ZObject, 0) {}

namespace {
thread_local ZJob *s_currentJob = nullptr; // valid while its invoke runs on this thread

// Sets the current job for the extent of an invoke, nested invokes included.
class CurrentJob {
public:
    // The old value is kept and put back by the destructor, also when the call raises. If job A
    // invokes job B on the same thread, B is current until its invoke ends, then A again.
    explicit CurrentJob(ZJob *job) : m_previous(std::exchange(s_currentJob, job)) {}
    ~CurrentJob() { s_currentJob = m_previous; }
    CurrentJob(const CurrentJob &) = delete;
    CurrentJob &operator=(const CurrentJob &) = delete;

private:
    ZJob *const m_previous;
};
} // namespace

ZJob::~ZJob() = default;

std::shared_ptr<ZJob> ZJob::jobWithTarget(const std::shared_ptr<ZObject> &target, ZSelector sel)
{
    return std::make_shared<ZTargetSelectorJob>(target, sel);
}

std::shared_ptr<ZJob> ZJob::jobWithTarget(const std::shared_ptr<ZObject> &target, ZSelector sel,
                                          const QVariant &object)
{
    return std::make_shared<ZObjectArgJob>(target, sel, object);
}

std::shared_ptr<ZJob> ZJob::jobWithTarget(const std::shared_ptr<ZObject> &target, ZSelector sel,
                                          const QVariant &object1, const QVariant &object2)
{
    return std::make_shared<ZObjectObjectArgJob>(target, sel, object1, object2);
}

std::shared_ptr<ZJob> ZJob::jobWithTarget(const std::shared_ptr<ZObject> &target, ZSelector sel,
                                          const QVariant &object1, const QVariant &object2,
                                          const QVariant &object3)
{
    return std::make_shared<ZObjectObjectObjectArgJob>(target, sel, object1, object2, object3);
}

std::shared_ptr<ZJob> ZJob::jobWithTargetWithObjects(const std::shared_ptr<ZObject> &target,
                                                     ZSelector sel,
                                                     const std::optional<QVariantList> &objects)
{
    // The optional is passed on as it is, so a null array and an empty one stay distinct.
    return std::make_shared<ZObjectsArgJob>(target, sel, objects);
}

std::shared_ptr<ZJob> ZJob::jobWithTargetWithBool(const std::shared_ptr<ZObject> &target,
                                                  ZSelector sel, bool value)
{
    return std::make_shared<ZBoolArgJob>(target, sel, value);
}

std::shared_ptr<ZJob> ZJob::jobWithTargetWithInteger(const std::shared_ptr<ZObject> &target,
                                                     ZSelector sel, qint64 value)
{
    return std::make_shared<ZIntegerArgJob>(target, sel, value);
}

std::shared_ptr<ZJob> ZJob::jobWithTargetWithInteger(const std::shared_ptr<ZObject> &target,
                                                     ZSelector sel, qint64 value1, qint64 value2)
{
    return std::make_shared<ZIntegerIntegerArgJob>(target, sel, value1, value2);
}

std::shared_ptr<ZJob> ZJob::jobWithTargetWithFloat(const std::shared_ptr<ZObject> &target,
                                                   ZSelector sel, float value)
{
    return std::make_shared<ZFloatArgJob>(target, sel, value);
}

std::shared_ptr<ZJob> ZJob::jobWithTargetWithDouble(const std::shared_ptr<ZObject> &target,
                                                    ZSelector sel, double value)
{
    return std::make_shared<ZDoubleArgJob>(target, sel, value);
}

std::shared_ptr<ZJob> ZJob::jobWithInvocation(const std::shared_ptr<ZInvocation> &invocation)
{
    // This job hands out the given invocation itself each time, where the interface speaks of a
    // call built afresh.
    return std::make_shared<ZInvocationJob>(invocation);
}

std::shared_ptr<ZObject> ZJob::sender() const
{
    return _sender.lock();
}

void ZJob::setSender(const std::shared_ptr<ZObject> &sender)
{
    // Held weakly, so a sender that owns its job makes no ownership cycle.
    _sender = sender;
}

ZSelector ZJob::abortSelector() const
{
    return _abortSelector;
}

void ZJob::setAbortSelector(ZSelector sel)
{
    _abortSelector = sel;
}

void ZJob::invoke()
{
    // Test the abort bit and set the executed bit in one step, so that an
    // abort racing this call either keeps the work from starting or sees it
    // started and sends the abort selector; never neither.
    quint8 state = m_state.load();
    // A failed exchange loads the current bits into state, so the Aborted test is made again on
    // the fresh value. The weak form may also fail for no reason, which only costs another round.
    do {
        if (state & Aborted)
            return;
    } while (!m_state.compare_exchange_weak(state, quint8(state | Executed)));
    // The executed bit is already set when the call is built. If invocation() raises or gives
    // null, the job still counts as executed, and a later abort() sends its selector.
    if (std::shared_ptr<ZInvocation> inv = invocation()) {
        CurrentJob current(this);
        inv->invoke();
    }
}

std::shared_ptr<ZJob> ZJob::currentJob()
{
    // Hands out an owning pointer, so the caller may keep the job beyond the end of its invoke.
    return s_currentJob ? std::static_pointer_cast<ZJob>(s_currentJob->sharedSelf()) : nullptr;
}

quint64 ZJob::addAbortHook(std::function<void()> hook)
{
    // Keys start at 1, so 0 never names a stored hook.
    if (!hook)
        return 0;
    {
        // abort() sets the bit before it takes the hooks under this mutex,
        // so a hook either is taken by it or sees the bit here: it runs once.
        std::lock_guard lock(m_hooksMutex);
        if (!hasAborted()) {
            const quint64 key = m_nextHookKey++;
            m_abortHooks.emplace_back(key, std::move(hook));
            return key;
        }
    }
    // Called after the lock is released: the mutex is not recursive, and a hook that adds or
    // removes hooks would otherwise block itself.
    hook();
    return 0;
}

void ZJob::removeAbortHook(quint64 key)
{
    std::lock_guard lock(m_hooksMutex);
    // An unknown key, 0 included, removes nothing. Once abort() has taken the list, removal comes
    // too late and the hook may still run after this returns, so what it captures must stay valid
    // until then.
    std::erase_if(m_abortHooks, [key](const auto &entry) { return entry.first == key; });
}

std::shared_ptr<ZInvocation> ZJob::abortInvocation() const
{
    std::shared_ptr<ZObject> t = target();
    if (_abortSelector.isNull() || !t)
        return nullptr;
    return ZInvocation::invocationWithTarget(t, _abortSelector);
}

void ZJob::abort()
{
    // What the abort selector or a hook raises reaches the caller, after
    // every hook has run: a waiting question must end in any case.
    std::exception_ptr failure;
    // The bits from before the change decide. With 0 the work has not started and now never will;
    // with Executed set it is running or already finished, and the selector is sent in both cases.
    // A second abort() sends the selector again, but finds no hooks that ran before.
    const quint8 previous = m_state.fetch_or(Aborted);
    if (previous & Executed) {
        try {
            if (std::shared_ptr<ZInvocation> inv = abortInvocation())
                inv->invoke();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    std::vector<std::pair<quint64, std::function<void()>>> hooks;
    {
        std::lock_guard lock(m_hooksMutex);
        // The swap empties the list under the lock, so two aborting threads cannot both run a
        // hook.
        hooks.swap(m_abortHooks);
    }
    for (auto &[key, hook] : hooks) {
        try {
            hook();
        } catch (...) {
            // Only the first failure is kept; later ones are dropped.
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void ZJob::addObserver(const std::shared_ptr<ZObject> &observer)
{
    if (!observer)
        return;
    ZNotificationCenter &nc = ZNotificationCenter::defaultCenter();
    const std::weak_ptr<ZObject> weak = observer;
    // One registration per implemented event; the observer is held weakly.
    auto add = [&](const QString &name, auto method) {
        // The plain pointer is the key by which removeObserver() finds the registration. The
        // callback goes through the weak pointer, which keeps the observer alive for the call and
        // skips one that is gone.
        nc.addObserver(observer.get(), name, this, [weak, method](const ZNotification &n) {
            if (std::shared_ptr<ZObject> o = weak.lock())
                method(o.get(), n);
        });
    };
    if (dynamic_cast<ZJobWillBeginObserver *>(observer.get()))
        add(ZJobWillBeginNotification, [](ZObject *o, const ZNotification &n) {
            // The same cast succeeded at registration, so its result needs no null test; this
            // holds for the three below as well.
            dynamic_cast<ZJobWillBeginObserver *>(o)->jobWillBegin(n);
        });
    if (dynamic_cast<ZJobDidEndObserver *>(observer.get()))
        add(ZJobDidEndNotification, [](ZObject *o, const ZNotification &n) {
            dynamic_cast<ZJobDidEndObserver *>(o)->jobDidEnd(n);
        });
    if (dynamic_cast<ZJobDidCancelObserver *>(observer.get()))
        add(ZJobDidCancelNotification, [](ZObject *o, const ZNotification &n) {
            dynamic_cast<ZJobDidCancelObserver *>(o)->jobDidCancel(n);
        });
    if (dynamic_cast<ZJobExceptionDidOccurObserver *>(observer.get()))
        add(ZJobExceptionDidOccurNotification, [](ZObject *o, const ZNotification &n) {
            dynamic_cast<ZJobExceptionDidOccurObserver *>(o)->jobExceptionDidOccur(n);
        });
}

void ZJob::removeObserver(const std::shared_ptr<ZObject> &observer)
{
    // The empty name stands for every event, and passing this limits the removal to this job.
    if (observer)
        ZNotificationCenter::defaultCenter().removeObserver(observer.get(), QString(), this);
}

QString ZJob::description() const
{
    return zFormat("<%@: %p target: %@ selector: %@>", className(), static_cast<const void *>(this),
                   target(), selector());
}

bool ZJob::argumentsEqual(const QVariant &other, const QVariant &mine)
{
    // Two jobs that both carry nil as an argument are therefore not equal.
    return other.isValid() && mine.isValid() && zIsEqual(other, mine);
}

bool ZJob::targetsEqual(const std::shared_ptr<ZObject> &other, const std::shared_ptr<ZObject> &mine)
{
    // A job without a target equals no other by this test, so two such jobs are not taken for
    // duplicates.
    return other && mine && other->isEqual(*mine);
}
