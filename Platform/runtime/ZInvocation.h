#pragma once
// ZInvocation: a prepared call: target, selector and arguments, with the
// signature (argument count, whether it returns a value) of the method the
// target answers for that selector. Used by jobs and main-thread calls. One
// thread at a time.

#include <QVariant>
#include <QVariantList>
#include <memory>

#include "Platform/runtime/ZObject.h"

class ZInvocation : public ZObject {
    Z_OBJECT(ZInvocation)
public:
    ZInvocation() = default;
    // Raises NSInvalidArgumentException when the target does not implement
    // the selector (no method signature) or either is null.
    static std::shared_ptr<ZInvocation> invocationWithTarget(const std::shared_ptr<ZObject> &target,
                                                             ZSelector selector);

    const std::shared_ptr<ZObject> &target() const { return m_target; }
    void setTarget(const std::shared_ptr<ZObject> &target) { m_target = target; }
    ZSelector selector() const { return m_selector; }
    void setSelector(ZSelector selector) { m_selector = selector; }
    // Number of arguments the method takes (not counting target and selector).
    int numberOfArguments() const { return m_arity; }
    bool returnsValue() const { return m_returnsValue; }

    // Argument index 0 is the method's first argument. Setting past the
    // method's argument count raises NSRangeException.
    void setArgument(int index, const QVariant &value);
    QVariant argument(int index) const;
    const QVariantList &arguments() const { return m_arguments; }

    // Calls the method on the current thread and keeps its return value.
    // Exceptions of the method pass through.
    void invoke();
    QVariant returnValue() const { return m_returnValue; }

private:
    std::shared_ptr<ZObject> m_target;
    ZSelector m_selector;
    int m_arity = 0;
    bool m_returnsValue = false;
    QVariantList m_arguments;
    QVariant m_returnValue;
};
