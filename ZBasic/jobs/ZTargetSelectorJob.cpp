/*
 * Turns stored targets, selectors and arguments into invocations, and compares such jobs by value.
 * The base job builds the bare invocation, and each variant calls that version by name and then
 * fills in its own arguments. Equality is layered the same way: sameCall checks class, target and
 * selector through the base isEqual, and the variant adds its arguments.
 */
#include "ZBasic/jobs/ZTargetSelectorJob.h"

#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZInvocation.h"


// Each variant names ZTargetSelectorJob as its parent class; the empty bodies add no methods by
// name.
Z_DEFINE_CLASS(ZTargetSelectorJob, ZJob, 0) {}
Z_DEFINE_CLASS(ZObjectArgJob, ZTargetSelectorJob, 0) {}
Z_DEFINE_CLASS(ZObjectObjectArgJob, ZTargetSelectorJob, 0) {}
Z_DEFINE_CLASS(ZObjectObjectObjectArgJob, ZTargetSelectorJob, 0) {}
Z_DEFINE_CLASS(ZObjectsArgJob, ZTargetSelectorJob, 0) {}
Z_DEFINE_CLASS(ZBoolArgJob, ZTargetSelectorJob, 0) {}
Z_DEFINE_CLASS(ZIntegerArgJob, ZTargetSelectorJob, 0) {}
Z_DEFINE_CLASS(ZIntegerIntegerArgJob, ZTargetSelectorJob, 0) {}
Z_DEFINE_CLASS(ZFloatArgJob, ZTargetSelectorJob, 0) {}
Z_DEFINE_CLASS(ZDoubleArgJob, ZTargetSelectorJob, 0) {}

namespace {
// The invocation of the base job with the given arguments set in order.
std::shared_ptr<ZInvocation> withArguments(std::shared_ptr<ZInvocation> inv,
                                           std::initializer_list<QVariant> args)
{
    // A job without a selector has no invocation, so null passes through here and the variants
    // need no test of their own.
    if (!inv)
        return inv;
    int index = 0;
    for (const QVariant &arg : args)
        inv->setArgument(index++, arg);
    return inv;
}

// The other job when it is of exactly the receiver's class and makes the
// same call (target and selector), else null.
template <typename Job> const Job *sameCall(const Job &self, const ZObject &other)
{
    // This test must come before the cast. Classes are compared for identity, so a job of a
    // subclass does not match.
    if (other.zclass() != self.zclass())
        return nullptr;
    const auto &job = static_cast<const Job &>(other);
    // The qualified name bypasses virtual dispatch. A plain self.isEqual(other) would enter the
    // variant's override, which calls sameCall again, without end.
    return self.ZTargetSelectorJob::isEqual(other) ? &job : nullptr;
}
} // namespace

std::shared_ptr<ZInvocation> ZTargetSelectorJob::invocation() const
{
    if (_selector.isNull())
        return nullptr;
    // A class target answers its class method; the invocation looks that up.
    return ZInvocation::invocationWithTarget(_target, _selector);
}

bool ZTargetSelectorJob::isEqual(const ZObject &other) const
{
    // A job equals itself even where its contents never match, as with a nil target; the variants
    // repeat this test for the same reason.
    if (&other == this)
        return true;
    if (other.zclass() != zclass())
        return false;
    const auto &job = static_cast<const ZTargetSelectorJob &>(other);
    return targetsEqual(job._target, _target) && job._selector == _selector;
}

std::shared_ptr<ZInvocation> ZObjectArgJob::invocation() const
{
    return withArguments(ZTargetSelectorJob::invocation(), {_objectArg});
}

bool ZObjectArgJob::isEqual(const ZObject &other) const
{
    if (&other == this)
        return true;
    const ZObjectArgJob *job = sameCall(*this, other);
    // The null test on job comes first, since sameCall gives null for a different call.
    return job && argumentsEqual(job->_objectArg, _objectArg);
}

std::shared_ptr<ZInvocation> ZObjectObjectArgJob::invocation() const
{
    return withArguments(ZTargetSelectorJob::invocation(), {_objectArg1, _objectArg2});
}

bool ZObjectObjectArgJob::isEqual(const ZObject &other) const
{
    if (&other == this)
        return true;
    const ZObjectObjectArgJob *job = sameCall(*this, other);
    // Arguments are compared by position, so a job with (a, b) does not equal one with (b, a).
    return job && argumentsEqual(job->_objectArg1, _objectArg1) &&
           argumentsEqual(job->_objectArg2, _objectArg2);
}

std::shared_ptr<ZInvocation> ZObjectObjectObjectArgJob::invocation() const
{
    return withArguments(ZTargetSelectorJob::invocation(), {_objectArg1, _objectArg2, _objectArg3});
}

bool ZObjectObjectObjectArgJob::isEqual(const ZObject &other) const
{
    if (&other == this)
        return true;
    const ZObjectObjectObjectArgJob *job = sameCall(*this, other);
    return job && argumentsEqual(job->_objectArg1, _objectArg1) &&
           argumentsEqual(job->_objectArg2, _objectArg2) &&
           argumentsEqual(job->_objectArg3, _objectArg3);
}

std::shared_ptr<ZInvocation> ZObjectsArgJob::invocation() const
{
    std::shared_ptr<ZInvocation> inv = ZTargetSelectorJob::invocation();
    if (!inv)
        return inv;
    // The method's parameter count drives the loop, not the array's size. With three parameters
    // and the array [a, b], the invocation gets a, b and an invalid QVariant, because value(i)
    // tolerates an index past the end.
    for (int i = 0; i < inv->numberOfArguments(); ++i)
        inv->setArgument(i, _objectsArg ? _objectsArg->value(i) : QVariant());
    return inv;
}

bool ZObjectsArgJob::isEqual(const ZObject &other) const
{
    if (&other == this)
        return true;
    const ZObjectsArgJob *job = sameCall(*this, other);
    // Equal sizes keep at(i) in range below. Two empty arrays match, but [a, b] and [a, b, c]
    // differ even when the method takes two parameters and would ignore c.
    if (!job || !job->_objectsArg || !_objectsArg || job->_objectsArg->size() != _objectsArg->size())
        return false;
    for (qsizetype i = 0; i < _objectsArg->size(); ++i)
        if (!zIsEqual(job->_objectsArg->at(i), _objectsArg->at(i)))
            return false;
    return true;
}

std::shared_ptr<ZInvocation> ZBoolArgJob::invocation() const
{
    // The QVariant holds a bool, not an integer, so the invocation receives the argument with its
    // own type.
    return withArguments(ZTargetSelectorJob::invocation(), {QVariant(_boolArg)});
}

bool ZBoolArgJob::isEqual(const ZObject &other) const
{
    if (&other == this)
        return true;
    const ZBoolArgJob *job = sameCall(*this, other);
    return job && job->_boolArg == _boolArg;
}

std::shared_ptr<ZInvocation> ZIntegerArgJob::invocation() const
{
    return withArguments(ZTargetSelectorJob::invocation(), {QVariant(_integerArg)});
}

bool ZIntegerArgJob::isEqual(const ZObject &other) const
{
    if (&other == this)
        return true;
    const ZIntegerArgJob *job = sameCall(*this, other);
    return job && job->_integerArg == _integerArg;
}

std::shared_ptr<ZInvocation> ZIntegerIntegerArgJob::invocation() const
{
    // The order in the list is the parameter order: the first integer goes to index 0, the second
    // to index 1.
    return withArguments(ZTargetSelectorJob::invocation(),
                         {QVariant(_integerArg1), QVariant(_integerArg2)});
}

bool ZIntegerIntegerArgJob::isEqual(const ZObject &other) const
{
    if (&other == this)
        return true;
    const ZIntegerIntegerArgJob *job = sameCall(*this, other);
    return job && job->_integerArg1 == _integerArg1 && job->_integerArg2 == _integerArg2;
}

std::shared_ptr<ZInvocation> ZFloatArgJob::invocation() const
{
    // The QVariant keeps the value as a float; it is not widened to double.
    return withArguments(ZTargetSelectorJob::invocation(), {QVariant(_floatArg)});
}

bool ZFloatArgJob::isEqual(const ZObject &other) const
{
    if (&other == this)
        return true;
    const ZFloatArgJob *job = sameCall(*this, other);
    // Zero and negative zero match here although their bits differ. A job holding NaN equals only
    // itself, through the identity test above.
    return job && job->_floatArg == _floatArg;
}

std::shared_ptr<ZInvocation> ZDoubleArgJob::invocation() const
{
    return withArguments(ZTargetSelectorJob::invocation(), {QVariant(_doubleArg)});
}

bool ZDoubleArgJob::isEqual(const ZObject &other) const
{
    if (&other == this)
        return true;
    const ZDoubleArgJob *job = sameCall(*this, other);
    // The comparison is exact, with no tolerance: 0.1 + 0.2 and 0.3 are different arguments.
    return job && job->_doubleArg == _doubleArg;
}
