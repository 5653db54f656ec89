#pragma once
// Actions by name. Key-binding files, menus and toolbars name the action a
// key or item sends ("selectNextMessage:"); such a name reaches code only
// when it is on the allow-list of the registry, so that a settings file can
// never choose arbitrary code to run. An action is performed on a QObject by
// its slot (or Q_INVOKABLE method) of the same name without the colon,
// taking the sender (QObject *) or nothing.
//
// Registry: any thread (one mutex guards the list). Performing: the target's thread.

#include <QString>
#include <QStringList>

#include "Platform/runtime/ZSelector.h"

class QObject;

class ZActionRegistry {
public:
    // Adds names to the allow-list; empty names are ignored.
    static void registerAction(const QString &name);
    static void registerActions(const QStringList &names);
    static void unregisterAction(const QString &name);
    static bool isRegistered(const QString &name);
    // The registered names, sorted.
    static QStringList registeredActions();
};

// A target that takes every action itself (as a text view does for editing
// commands); it is sent the action whether or not it has a slot for it.
class ZCommandBySelectorTarget {
public:
    virtual ~ZCommandBySelectorTarget();
    virtual void doCommandBySelector(ZSelector action) = 0;
};

namespace zak {

// True when the target has a slot for the action ("name(QObject*)" or "name()").
bool respondsToAction(const QObject *target, ZSelector action);
// Calls that slot with the sender (or without argument); false when there is none.
bool performAction(QObject *target, ZSelector action, QObject *sender = nullptr);

} // namespace zak
