#pragma once
// ZInvocationJob: a job that makes a prepared call. Two such jobs are equal
// when they hold the same invocation, or when their targets are equal and
// their selectors identical; the invocations' arguments are not compared.

#include "ZBasic/jobs/ZJob.h"

class ZInvocationJob : public ZJob {
    Z_OBJECT(ZInvocationJob)
public:
    ZInvocationJob() = default;
    explicit ZInvocationJob(const std::shared_ptr<ZInvocation> &invocation) : _invocation(invocation) {}

    std::shared_ptr<ZObject> target() const override;
    void setTarget(const std::shared_ptr<ZObject> &target) override;
    ZSelector selector() const override;
    void setSelector(ZSelector sel) override;
    // The stored invocation itself (null when none was given).
    std::shared_ptr<ZInvocation> invocation() const override { return _invocation; }
    bool isEqual(const ZObject &other) const override;

private:
    std::shared_ptr<ZInvocation> _invocation;
};
