#pragma once
// ZJob: one unit of background work that a job center runs later on another
// thread: it sends one selector, with its arguments, to one target. Besides
// the call a job carries its sender (the object that wants its events, held
// weakly), an abort selector that stops the work while it runs, and two state
// bits, executed and aborted, that are never cleared: a job does its work at
// most once, and an aborted job never starts. Two jobs that would make the
// same call are equal, which is how the centers refuse duplicates.
//
// Made on the poster's thread, invoked on the job's thread, aborted from any
// thread. The state bits are atomic; m_hooksMutex (a leaf) guards the abort
// hooks; the other fields are set before the job is posted and only read
// afterwards. Owned through std::shared_ptr; a job owns its target and
// arguments, never its sender.

#include <QVariant>
#include <QVariantList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/runtime/ZObject.h"

class ZInvocation;

class ZJob : public ZObject {
    Z_OBJECT(ZJob)
public:
    ~ZJob() override;

    // Factories choosing the concrete class that fits the arguments. Object
    // arguments are QVariants (a ZObject travels as a ZObjectRef, see
    // zVariant); an empty QVariant is nil. A class target is the class's
    // sharedClass(), and its class method of that name is called.
    static std::shared_ptr<ZJob> jobWithTarget(const std::shared_ptr<ZObject> &target, ZSelector sel);
    static std::shared_ptr<ZJob> jobWithTarget(const std::shared_ptr<ZObject> &target, ZSelector sel,
                                               const QVariant &object);
    static std::shared_ptr<ZJob> jobWithTarget(const std::shared_ptr<ZObject> &target, ZSelector sel,
                                               const QVariant &object1, const QVariant &object2);
    static std::shared_ptr<ZJob> jobWithTarget(const std::shared_ptr<ZObject> &target, ZSelector sel,
                                               const QVariant &object1, const QVariant &object2,
                                               const QVariant &object3);
    // A null array (std::nullopt) is nil; see ZObjectsArgJob for the spread.
    static std::shared_ptr<ZJob> jobWithTargetWithObjects(const std::shared_ptr<ZObject> &target,
                                                          ZSelector sel,
                                                          const std::optional<QVariantList> &objects);
    static std::shared_ptr<ZJob> jobWithTargetWithBool(const std::shared_ptr<ZObject> &target,
                                                       ZSelector sel, bool value);
    static std::shared_ptr<ZJob> jobWithTargetWithInteger(const std::shared_ptr<ZObject> &target,
                                                          ZSelector sel, qint64 value);
    static std::shared_ptr<ZJob> jobWithTargetWithInteger(const std::shared_ptr<ZObject> &target,
                                                          ZSelector sel, qint64 value1, qint64 value2);
    static std::shared_ptr<ZJob> jobWithTargetWithFloat(const std::shared_ptr<ZObject> &target,
                                                        ZSelector sel, float value);
    static std::shared_ptr<ZJob> jobWithTargetWithDouble(const std::shared_ptr<ZObject> &target,
                                                         ZSelector sel, double value);
    static std::shared_ptr<ZJob> jobWithInvocation(const std::shared_ptr<ZInvocation> &invocation);

    virtual std::shared_ptr<ZObject> target() const = 0;
    virtual void setTarget(const std::shared_ptr<ZObject> &target) = 0;
    virtual ZSelector selector() const = 0;
    virtual void setSelector(ZSelector sel) = 0;
    // The call this job makes, built afresh (null for a null selector).
    // Raises NSInvalidArgumentException when the target does not implement
    // the selector, or is nil.
    virtual std::shared_ptr<ZInvocation> invocation() const = 0;

    // Null once the sender is gone.
    std::shared_ptr<ZObject> sender() const;
    void setSender(const std::shared_ptr<ZObject> &sender);
    ZSelector abortSelector() const;
    void setAbortSelector(ZSelector sel);

    bool hasExecuted() const { return m_state.load() & Executed; }
    bool hasAborted() const { return m_state.load() & Aborted; }

    // Runs the work on the current thread unless the job was aborted. The
    // call's result is discarded; its exceptions pass out unchanged.
    void invoke();
    // The call of the abort selector on the target (no arguments); null when
    // there is no abort selector or no target.
    std::shared_ptr<ZInvocation> abortInvocation() const;
    // Marks the job aborted; when its work has started, sends the abort
    // selector to the target on the calling thread. Any thread. Exactly one
    // of the two happens for an abort racing invoke: the work never starts,
    // or the abort selector is sent. Then runs the abort hooks.
    void abort();

    // The job whose work runs on the calling thread (inside its invoke), or
    // null.
    static std::shared_ptr<ZJob> currentJob();
    // Work that waits for something its target's abort cannot reach (a
    // question to the user) registers a hook that ends the wait. The hook
    // runs once: on the aborting thread, after the abort selector, with no
    // lock held; or at once, on this thread, when the job is aborted already
    // (the answer is then 0). Otherwise the answer is the key that removes it.
    quint64 addAbortHook(std::function<void()> hook);
    void removeAbortHook(quint64 key);

    // Registers the observer with the default notification center for each
    // job event interface it implements (ZJobWillBeginObserver ...), with
    // this job as the object. Null is ignored.
    void addObserver(const std::shared_ptr<ZObject> &observer);
    // Removes every registration of the observer for this job.
    void removeObserver(const std::shared_ptr<ZObject> &observer);

    QString description() const override;

protected:
    ZJob() = default;
    // The other job's argument first: nil (empty) never matches.
    static bool argumentsEqual(const QVariant &other, const QVariant &mine);
    static bool targetsEqual(const std::shared_ptr<ZObject> &other, const std::shared_ptr<ZObject> &mine);

private:
    enum : quint8 { Executed = 1, Aborted = 2 };
    std::weak_ptr<ZObject> _sender;
    ZSelector _abortSelector;
    std::atomic<quint8> m_state{0};
    std::mutex m_hooksMutex;
    std::vector<std::pair<quint64, std::function<void()>>> m_abortHooks; // guarded by m_hooksMutex
    quint64 m_nextHookKey = 1;                                           // guarded by m_hooksMutex
};
