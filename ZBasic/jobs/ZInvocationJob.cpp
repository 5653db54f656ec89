/*
 * Passes target and selector through to the held invocation, so a change made through the job
 * changes that shared object. Without an invocation, reads give null values and writes do nothing.
 */
#include "ZBasic/jobs/ZInvocationJob.h"

#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZInvocation.h"

Z_DEFINE_CLASS(ZInvocationJob, ZJob, 0) {}

std::shared_ptr<ZObject> ZInvocationJob::target() const
{
    return _invocation ? _invocation->target() : nullptr;
}

void ZInvocationJob::setTarget(const std::shared_ptr<ZObject> &target)
{
    if (_invocation)
        _invocation->setTarget(target);
}

ZSelector ZInvocationJob::selector() const
{
    return _invocation ? _invocation->selector() : ZSelector();
}

void ZInvocationJob::setSelector(ZSelector sel)
{
    if (_invocation)
        _invocation->setSelector(sel);
}

bool ZInvocationJob::isEqual(const ZObject &other) const
{
    if (&other == this)
        return true;
    // The same class is required before the static_cast below.
    if (other.zclass() != zclass())
        return false;
    const auto &job = static_cast<const ZInvocationJob &>(other);
    if (job._invocation && _invocation && job._invocation->isEqual(*_invocation))
        return true;
    // Two jobs without invocations are unequal, since targetsEqual() refuses null targets.
    return targetsEqual(job.target(), target()) && job.selector() == selector();
}
