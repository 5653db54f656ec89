#pragma once
// ZTargetSelectorJob and its argument variants: jobs that send a selector to
// a target with no argument, one to three objects, an array of objects, a
// bool, one or two 64-bit integers, a float or a double. The invocation is
// built afresh on each call from the target's method for the selector (its
// class method when the target is a class); the arguments fill the method's
// parameters in order.
//
// Equality: the same class exactly, the other job's target isEqual to this
// one's (a nil target never matches), identical selectors, then each argument:
// objects with isEqual (a nil object never matches), arrays element by element
// (a nil array never matches), bools and integers by value, floats and
// doubles by IEEE equality (a NaN never matches). Hashes stay the identity.

#include <QVariant>
#include <QVariantList>
#include <optional>

#include "ZBasic/jobs/ZJob.h"

class ZTargetSelectorJob : public ZJob {
    Z_OBJECT(ZTargetSelectorJob)
public:
    ZTargetSelectorJob() = default;
    ZTargetSelectorJob(const std::shared_ptr<ZObject> &target, ZSelector sel)
        : _target(target), _selector(sel)
    {}

    std::shared_ptr<ZObject> target() const override { return _target; }
    void setTarget(const std::shared_ptr<ZObject> &target) override { _target = target; }
    ZSelector selector() const override { return _selector; }
    void setSelector(ZSelector sel) override { _selector = sel; }
    std::shared_ptr<ZInvocation> invocation() const override;
    bool isEqual(const ZObject &other) const override;

private:
    std::shared_ptr<ZObject> _target;
    ZSelector _selector;
};

class ZObjectArgJob : public ZTargetSelectorJob {
    Z_OBJECT(ZObjectArgJob)
public:
    ZObjectArgJob() = default;
    ZObjectArgJob(const std::shared_ptr<ZObject> &target, ZSelector sel, const QVariant &object)
        : ZTargetSelectorJob(target, sel), _objectArg(object)
    {}
    const QVariant &objectArg() const { return _objectArg; }
    void setObjectArg(const QVariant &object) { _objectArg = object; }
    std::shared_ptr<ZInvocation> invocation() const override;
    bool isEqual(const ZObject &other) const override;

private:
    QVariant _objectArg;
};

class ZObjectObjectArgJob : public ZTargetSelectorJob {
    Z_OBJECT(ZObjectObjectArgJob)
public:
    ZObjectObjectArgJob() = default;
    ZObjectObjectArgJob(const std::shared_ptr<ZObject> &target, ZSelector sel, const QVariant &object1,
                        const QVariant &object2)
        : ZTargetSelectorJob(target, sel), _objectArg1(object1), _objectArg2(object2)
    {}
    const QVariant &objectArg1() const { return _objectArg1; }
    const QVariant &objectArg2() const { return _objectArg2; }
    void setObjectArg1(const QVariant &object) { _objectArg1 = object; }
    void setObjectArg2(const QVariant &object) { _objectArg2 = object; }
    std::shared_ptr<ZInvocation> invocation() const override;
    bool isEqual(const ZObject &other) const override;

private:
    QVariant _objectArg1;
    QVariant _objectArg2;
};

class ZObjectObjectObjectArgJob : public ZTargetSelectorJob {
    Z_OBJECT(ZObjectObjectObjectArgJob)
public:
    ZObjectObjectObjectArgJob() = default;
    ZObjectObjectObjectArgJob(const std::shared_ptr<ZObject> &target, ZSelector sel,
                              const QVariant &object1, const QVariant &object2, const QVariant &object3)
        : ZTargetSelectorJob(target, sel), _objectArg1(object1), _objectArg2(object2),
          _objectArg3(object3)
    {}
    const QVariant &objectArg1() const { return _objectArg1; }
    const QVariant &objectArg2() const { return _objectArg2; }
    const QVariant &objectArg3() const { return _objectArg3; }
    void setObjectArg1(const QVariant &object) { _objectArg1 = object; }
    void setObjectArg2(const QVariant &object) { _objectArg2 = object; }
    void setObjectArg3(const QVariant &object) { _objectArg3 = object; }
    std::shared_ptr<ZInvocation> invocation() const override;
    bool isEqual(const ZObject &other) const override;

private:
    QVariant _objectArg1;
    QVariant _objectArg2;
    QVariant _objectArg3;
};

// Spreads its array over the method's parameters: element i fills parameter
// i, missing elements (or a nil array) give nil, extra elements are ignored.
class ZObjectsArgJob : public ZTargetSelectorJob {
    Z_OBJECT(ZObjectsArgJob)
public:
    ZObjectsArgJob() = default;
    ZObjectsArgJob(const std::shared_ptr<ZObject> &target, ZSelector sel,
                   const std::optional<QVariantList> &objects)
        : ZTargetSelectorJob(target, sel), _objectsArg(objects)
    {}
    const std::optional<QVariantList> &objectsArg() const { return _objectsArg; }
    void setObjectsArg(const std::optional<QVariantList> &objects) { _objectsArg = objects; }
    std::shared_ptr<ZInvocation> invocation() const override;
    bool isEqual(const ZObject &other) const override;

private:
    std::optional<QVariantList> _objectsArg;
};

class ZBoolArgJob : public ZTargetSelectorJob {
    Z_OBJECT(ZBoolArgJob)
public:
    ZBoolArgJob() = default;
    ZBoolArgJob(const std::shared_ptr<ZObject> &target, ZSelector sel, bool value)
        : ZTargetSelectorJob(target, sel), _boolArg(value)
    {}
    bool boolArg() const { return _boolArg; }
    void setBoolArg(bool value) { _boolArg = value; }
    std::shared_ptr<ZInvocation> invocation() const override;
    bool isEqual(const ZObject &other) const override;

private:
    bool _boolArg = false;
};

class ZIntegerArgJob : public ZTargetSelectorJob {
    Z_OBJECT(ZIntegerArgJob)
public:
    ZIntegerArgJob() = default;
    ZIntegerArgJob(const std::shared_ptr<ZObject> &target, ZSelector sel, qint64 value)
        : ZTargetSelectorJob(target, sel), _integerArg(value)
    {}
    qint64 integerArg() const { return _integerArg; }
    void setIntegerArg(qint64 value) { _integerArg = value; }
    std::shared_ptr<ZInvocation> invocation() const override;
    bool isEqual(const ZObject &other) const override;

private:
    qint64 _integerArg = 0;
};

class ZIntegerIntegerArgJob : public ZTargetSelectorJob {
    Z_OBJECT(ZIntegerIntegerArgJob)
public:
    ZIntegerIntegerArgJob() = default;
    ZIntegerIntegerArgJob(const std::shared_ptr<ZObject> &target, ZSelector sel, qint64 value1,
                          qint64 value2)
        : ZTargetSelectorJob(target, sel), _integerArg1(value1), _integerArg2(value2)
    {}
    qint64 integerArg1() const { return _integerArg1; }
    qint64 integerArg2() const { return _integerArg2; }
    void setIntegerArg1(qint64 value) { _integerArg1 = value; }
    void setIntegerArg2(qint64 value) { _integerArg2 = value; }
    std::shared_ptr<ZInvocation> invocation() const override;
    bool isEqual(const ZObject &other) const override;

private:
    qint64 _integerArg1 = 0;
    qint64 _integerArg2 = 0;
};

class ZFloatArgJob : public ZTargetSelectorJob {
    Z_OBJECT(ZFloatArgJob)
public:
    ZFloatArgJob() = default;
    ZFloatArgJob(const std::shared_ptr<ZObject> &target, ZSelector sel, float value)
        : ZTargetSelectorJob(target, sel), _floatArg(value)
    {}
    float floatArg() const { return _floatArg; }
    void setFloatArg(float value) { _floatArg = value; }
    std::shared_ptr<ZInvocation> invocation() const override;
    bool isEqual(const ZObject &other) const override;

private:
    float _floatArg = 0;
};

class ZDoubleArgJob : public ZTargetSelectorJob {
    Z_OBJECT(ZDoubleArgJob)
public:
    ZDoubleArgJob() = default;
    ZDoubleArgJob(const std::shared_ptr<ZObject> &target, ZSelector sel, double value)
        : ZTargetSelectorJob(target, sel), _doubleArg(value)
    {}
    double doubleArg() const { return _doubleArg; }
    void setDoubleArg(double value) { _doubleArg = value; }
    std::shared_ptr<ZInvocation> invocation() const override;
    bool isEqual(const ZObject &other) const override;

private:
    double _doubleArg = 0;
};
