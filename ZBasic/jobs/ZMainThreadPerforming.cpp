/*
 * Calls a method directly when already on the main thread, and otherwise posts a ZJob for the call
 * to the main-thread center. The public functions fix the duplication flag and pass on to a helper
 * for their argument kind, which drops null receivers and builds two closures, one to call now and
 * one to make the job. perform picks between them by the current thread. An exception from a
 * direct call reaches the caller, while one from a posted job is logged by the center and goes no
 * further.
 */
#include "ZBasic/jobs/ZMainThreadPerforming.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZThread.h"
#include "Platform/runtime/ZObject.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZMainThreadJobCenter.h"

#include <functional>

namespace {

// The IfAbsent forms pass false and so get Refuse, the others Allow.
ZJobDuplication duplicationFor(bool allow)
{
    return allow ? ZJobDuplication::Allow : ZJobDuplication::Refuse;
}

// The checked kinds (three objects and the typed ones) refuse a null
// selector on every thread, and a missing method on the main thread.
void checkNull(const ZObject &receiver, ZSelector sel, const char *primitive)
{
    if (sel.isNull())
        ZException::raise(NSInvalidArgumentException, "Null selector passed to - [%@ %s].",
                          receiver.className(), primitive);
}

void checkImplemented(const ZObject &receiver, ZSelector sel, const char *primitive)
{
    if (!receiver.respondsToSelector(sel))
        ZException::raise(NSInvalidArgumentException, "Invalid selector passed to - [%@ %s].",
                          receiver.className(), primitive);
}

// On the main thread: call now. Elsewhere: post the job that makes the call.
void perform(bool allowDuplication,
             const std::function<void()> &callNow,
             const std::function<std::shared_ptr<ZJob>()> &makeJob)
{
    // A direct call overtakes jobs from other threads that are still waiting, and the duplication
    // flag plays no part in it.
    if (zIsMainThread()) {
        callNow();
        return;
    }
    // Fetched before the job is made, so an unprepared center raises with nothing built or posted.
    std::shared_ptr<ZMainThreadJobCenter> center = ZJobCenter::mainThreadCenter();
    // Whether the job was added is not reported: with Refuse, an equal waiting job turns this post
    // into a silent no-op.
    center->postJob(makeJob(), duplicationFor(allowDuplication), nullptr);
}

void _performNone(const std::shared_ptr<ZObject> &r, ZSelector sel, bool allow)
{
    // Comes before everything else, so a null receiver needs neither a valid selector nor a
    // prepared center.
    if (!r)
        return;
    // The closures capture by reference because perform uses them before it returns; neither is
    // kept.
    perform(allow, [&] { r->performSelector(sel); },
            [&] { return ZJob::jobWithTarget(r, sel); });
}

void _performObject(const std::shared_ptr<ZObject> &r, ZSelector sel, const QVariant &o, bool allow)
{
    if (!r)
        return;
    perform(allow, [&] { r->performSelector(sel, o); },
            [&] { return ZJob::jobWithTarget(r, sel, o); });
}

void _performObjects2(const std::shared_ptr<ZObject> &r, ZSelector sel, const QVariant &o1,
                      const QVariant &o2, bool allow)
{
    if (!r)
        return;
    perform(allow, [&] { r->performSelector(sel, o1, o2); },
            [&] { return ZJob::jobWithTarget(r, sel, o1, o2); });
}

void _performObjects3(const std::shared_ptr<ZObject> &r, ZSelector sel, const QVariant &o1,
                      const QVariant &o2, const QVariant &o3, bool allow)
{
    if (!r)
        return;
    const char *primitive = "_performSelectorInMainThread:withObject:withObject:withObject:allowDuplication:";
    // Runs on the caller's thread before the center is fetched, so off the main thread a null
    // selector raises NSInvalidArgumentException even while the center is unprepared.
    checkNull(*r, sel, primitive);
    perform(
        allow,
        [&] {
            // Checked just before the call and on the main thread only: elsewhere the job is
            // posted even for a selector the receiver lacks.
            checkImplemented(*r, sel, primitive);
            r->performSelector(sel, o1, o2, o3);
        },
        [&] { return ZJob::jobWithTarget(r, sel, o1, o2, o3); });
}

// The typed kinds share their shape: check, then call or post.
void _performTyped(const std::shared_ptr<ZObject> &r, ZSelector sel, const char *primitive,
                   const QVariantList &args, bool allow,
                   const std::function<std::shared_ptr<ZJob>()> &makeJob)
{
    if (!r)
        return;
    checkNull(*r, sel, primitive);
    // args serves only the direct call; makeJob must carry the same values, or the two paths would
    // call with different arguments.
    perform(
        allow,
        [&] {
            checkImplemented(*r, sel, primitive);
            r->performSelectorWithArguments(sel, args);
        },
        makeJob);
}

} // namespace

namespace zb {

void performSelectorInMainThread(const std::shared_ptr<ZObject> &receiver, ZSelector sel)
{
    _performNone(receiver, sel, true);
}

void performSelectorInMainThreadIfAbsent(const std::shared_ptr<ZObject> &receiver, ZSelector sel)
{
    // While an equal call waits, a second request adds nothing; once the first has left the
    // waiting list, a new one is posted again.
    _performNone(receiver, sel, false);
}

void performSelectorInMainThread(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                 const QVariant &object)
{
    // A bare bool or number given as object converts to a QVariant and lands in this form, which
    // skips the selector checks of the typed ones.
    _performObject(receiver, sel, object, true);
}

void performSelectorInMainThreadIfAbsent(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                         const QVariant &object)
{
    _performObject(receiver, sel, object, false);
}

void performSelectorInMainThread(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                 const QVariant &object1, const QVariant &object2)
{
    _performObjects2(receiver, sel, object1, object2, true);
}

void performSelectorInMainThreadIfAbsent(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                         const QVariant &object1, const QVariant &object2)
{
    _performObjects2(receiver, sel, object1, object2, false);
}

void performSelectorInMainThread(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                 const QVariant &object1, const QVariant &object2,
                                 const QVariant &object3)
{
    _performObjects3(receiver, sel, object1, object2, object3, true);
}

void performSelectorInMainThreadIfAbsent(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                         const QVariant &object1, const QVariant &object2,
                                         const QVariant &object3)
{
    _performObjects3(receiver, sel, object1, object2, object3, false);
}

namespace {
// These names end up in the raised text: for a receiver whose className() is ZFoo, a null selector
// gives "Null selector passed to - [ZFoo
// _performSelectorInMainThread:withBool:allowDuplication:]."
const char *const boolPrimitive = "_performSelectorInMainThread:withBool:allowDuplication:";
const char *const integerPrimitive = "_performSelectorInMainThread:withInteger:allowDuplication:";
const char *const integersPrimitive =
    "_performSelectorInMainThread:withInteger:withInteger:allowDuplication:";
const char *const floatPrimitive = "_performSelectorInMainThread:withFloat:allowDuplication:";
const char *const doublePrimitive = "_performSelectorInMainThread:withDouble:allowDuplication:";

void performBool(const std::shared_ptr<ZObject> &r, ZSelector sel, bool value, bool allow)
{
    _performTyped(r, sel, boolPrimitive, {QVariant(value)}, allow,
                  [&] { return ZJob::jobWithTargetWithBool(r, sel, value); });
}

void performInteger(const std::shared_ptr<ZObject> &r, ZSelector sel, qint64 value, bool allow)
{
    // The variant holds all 64 bits, so 3000000000, too large for a 32-bit int, reaches the direct
    // call whole.
    _performTyped(r, sel, integerPrimitive, {QVariant(value)}, allow,
                  [&] { return ZJob::jobWithTargetWithInteger(r, sel, value); });
}

void performIntegers(const std::shared_ptr<ZObject> &r, ZSelector sel, qint64 v1, qint64 v2,
                     bool allow)
{
    _performTyped(r, sel, integersPrimitive, {QVariant(v1), QVariant(v2)}, allow,
                  [&] { return ZJob::jobWithTargetWithInteger(r, sel, v1, v2); });
}

void performFloat(const std::shared_ptr<ZObject> &r, ZSelector sel, float value, bool allow)
{
    // The variant stays a float; widening it to double here would change the argument type
    // performSelectorWithArguments sees, and 0.1f does not equal 0.1.
    _performTyped(r, sel, floatPrimitive, {QVariant(value)}, allow,
                  [&] { return ZJob::jobWithTargetWithFloat(r, sel, value); });
}

void performDouble(const std::shared_ptr<ZObject> &r, ZSelector sel, double value, bool allow)
{
    // A double needs its own path: sent through performFloat it would be rounded, 0.1 becoming
    // about 0.100000001.
    _performTyped(r, sel, doublePrimitive, {QVariant(value)}, allow,
                  [&] { return ZJob::jobWithTargetWithDouble(r, sel, value); });
}
} // namespace

void performSelectorInMainThreadWithBool(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                         bool value)
{
    performBool(receiver, sel, value, true);
}

void performSelectorInMainThreadIfAbsentWithBool(const std::shared_ptr<ZObject> &receiver,
                                                 ZSelector sel, bool value)
{
    performBool(receiver, sel, value, false);
}

void performSelectorInMainThreadWithInteger(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                            qint64 value)
{
    performInteger(receiver, sel, value, true);
}

void performSelectorInMainThreadIfAbsentWithInteger(const std::shared_ptr<ZObject> &receiver,
                                                    ZSelector sel, qint64 value)
{
    // While a call with 5 waits, another 5 is dropped but a 7 is posted, since equality covers the
    // argument.
    performInteger(receiver, sel, value, false);
}

void performSelectorInMainThreadWithInteger(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                            qint64 value1, qint64 value2)
{
    performIntegers(receiver, sel, value1, value2, true);
}

void performSelectorInMainThreadIfAbsentWithInteger(const std::shared_ptr<ZObject> &receiver,
                                                    ZSelector sel, qint64 value1, qint64 value2)
{
    // Both values count, in order: with (1, 2) waiting, (2, 1) is still posted.
    performIntegers(receiver, sel, value1, value2, false);
}

void performSelectorInMainThreadWithFloat(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                          float value)
{
    performFloat(receiver, sel, value, true);
}

void performSelectorInMainThreadIfAbsentWithFloat(const std::shared_ptr<ZObject> &receiver,
                                                  ZSelector sel, float value)
{
    performFloat(receiver, sel, value, false);
}

void performSelectorInMainThreadWithDouble(const std::shared_ptr<ZObject> &receiver, ZSelector sel,
                                           double value)
{
    performDouble(receiver, sel, value, true);
}

void performSelectorInMainThreadIfAbsentWithDouble(const std::shared_ptr<ZObject> &receiver,
                                                   ZSelector sel, double value)
{
    // Equality includes the kind, so a waiting float call with 0.5 does not hold back a double
    // call with 0.5.
    performDouble(receiver, sel, value, false);
}

} // namespace zb
