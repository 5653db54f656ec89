/*
 * Prepares a call now and runs it later. The factory finds the method record once, to copy its
 * arity and return kind and to size the argument list; the record is not kept. Arguments are then
 * filled in, and invoke hands selector and list to the target's performSelectorWithArguments,
 * which looks the selector up afresh.
 */
#include "Platform/runtime/ZInvocation.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZInvocation, ZObject, 0) {}

std::shared_ptr<ZInvocation> ZInvocation::invocationWithTarget(const std::shared_ptr<ZObject> &target,
                                                               ZSelector selector)
{
    if (!target || selector.isNull())
        ZException::raise(NSInvalidArgumentException, "%s: no target or selector",
                          "+[ZInvocation invocationWithTarget:selector:]");
    const ZMethod *method = target->isClassObject()
                                ? static_cast<ZClass *>(target.get())->lookupClassMethod(selector)
                                : target->zclass()->lookupInstanceMethod(selector);
    if (!method)
        ZException::raise(NSInvalidArgumentException,
                          "*** -[%@ %s]: unrecognized selector sent to %s %p", target->className(),
                          selector.name(), target->isClassObject() ? "class" : "instance",
                          static_cast<const void *>(target.get()));
    auto inv = std::make_shared<ZInvocation>();
    inv->m_target = target;
    inv->m_selector = selector;
    inv->m_arity = method->arity;
    inv->m_returnsValue = method->returnsValue;
    // One empty slot per parameter, so setArgument can assign by index and an argument left unset
    // arrives as an empty value.
    for (int i = 0; i < method->arity; ++i)
        inv->m_arguments << QVariant();
    return inv;
}

void ZInvocation::setArgument(int index, const QVariant &value)
{
    // The message counts target and selector as the first two arguments: index 2 on a two-argument
    // method is reported as 4, out of [-1, 3].
    if (index < 0 || index >= m_arity)
        ZException::raise(NSRangeException, "*** -[ZInvocation setArgument:atIndex:]: index (%d) out of bounds [-1, %d]",
                          index + 2, m_arity + 1);
    m_arguments[index] = value;
}

QVariant ZInvocation::argument(int index) const
{
    // An index out of range answers an empty QVariant here instead of raising.
    return m_arguments.value(index);
}

void ZInvocation::invoke()
{
    if (!m_target)
        return; // a call to nil does nothing, as messaging nil does
    m_returnValue = m_target->performSelectorWithArguments(m_selector, m_arguments);
}
