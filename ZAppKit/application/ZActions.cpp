/*
 * Holds two independent parts: a process-wide set of allowed action names behind a mutex, and the
 * lookup and call of an action's slot through Qt's meta-object. respondsToAction and performAction
 * share methodIndex, so they agree on which slot counts. Neither consults the registry, so a name
 * read from a file has to be checked with isRegistered first.
 */
#include "ZAppKit/application/ZActions.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <mutex>

namespace {

std::mutex s_registryLock;
// Built on first use, so names can be registered even while other static objects are being
// constructed.
QSet<QString> &registry() // guarded by s_registryLock
{
    static QSet<QString> names;
    return names;
}

QByteArray methodName(ZSelector action)
{
    QByteArray name(action.name());
    if (name.endsWith(':'))
        name.chop(1);
    return name;
}

// The index of the action's slot and whether it takes the sender; -1 when none.
int methodIndex(const QMetaObject *meta, ZSelector action, bool *takesSender)
{
    // A slot can receive the sender at most, so an action with two or more arguments has no match.
    if (action.isNull() || action.argumentCount() > 1)
        return -1;
    const QByteArray name = methodName(action);
    // Only one trailing colon was removed; a name with another one left cannot be a method name.
    if (name.isEmpty() || name.contains(':'))
        return -1;
    if (action.argumentCount() == 1) {
        // The form with the sender wins. "copy:" looks for copy(QObject*) and then copy(), while
        // "copy" looks for copy() alone. The signature must be in Qt's normalized form, without
        // spaces.
        const int index = meta->indexOfMethod(name + "(QObject*)");
        if (index >= 0) {
            *takesSender = true;
            return index;
        }
    }
    *takesSender = false;
    return meta->indexOfMethod(name + "()");
}

} // namespace

void ZActionRegistry::registerAction(const QString &name)
{
    if (name.isEmpty())
        return;
    std::lock_guard lock(s_registryLock);
    registry().insert(name);
}

void ZActionRegistry::registerActions(const QStringList &names)
{
    // The lock is taken per name inside registerAction; holding it here as well would deadlock, as
    // the mutex is not recursive.
    for (const QString &name : names)
        registerAction(name);
}

void ZActionRegistry::unregisterAction(const QString &name)
{
    std::lock_guard lock(s_registryLock);
    registry().remove(name);
}

bool ZActionRegistry::isRegistered(const QString &name)
{
    std::lock_guard lock(s_registryLock);
    return registry().contains(name);
}

QStringList ZActionRegistry::registeredActions()
{
    QStringList names;
    {
        // Held only for the copy; the sorting works on the local list.
        std::lock_guard lock(s_registryLock);
        names = registry().values();
    }
    names.sort();
    return names;
}

ZCommandBySelectorTarget::~ZCommandBySelectorTarget() = default;

namespace zak {

bool respondsToAction(const QObject *target, ZSelector action)
{
    bool takesSender = false;
    return target && methodIndex(target->metaObject(), action, &takesSender) >= 0;
}

bool performAction(QObject *target, ZSelector action, QObject *sender)
{
    if (!target)
        return false;
    bool takesSender = false;
    const int index = methodIndex(target->metaObject(), action, &takesSender);
    if (index < 0)
        return false;
    // The index counts inherited methods too, so a slot of a base class is found and called the
    // same way.
    const QMetaMethod method = target->metaObject()->method(index);
    // A direct call finishes before invoke returns, on the calling thread, so the sender need only
    // live that long.
    if (takesSender)
        return method.invoke(target, Qt::DirectConnection, Q_ARG(QObject *, sender));
    return method.invoke(target, Qt::DirectConnection);
}

} // namespace zak
