#pragma once
// ZNotificationCenter: synchronous delivery of notifications on the posting
// thread. Observers register for a name (or every name) and an object (or
// every object); callbacks run outside the center's lock, in registration
// order. Observer objects are held weakly and a dead observer is dropped.
// After a removal returns, no delivery to that registration starts, also
// while another thread posts. Any thread; m_mutex guards the registrations.

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/core/ZNotification.h"
#include "Platform/runtime/ZSelector.h"

class ZObject;

class ZNotificationCenter {
public:
    using Callback = std::function<void(const ZNotification &)>;

    ZNotificationCenter();
    ~ZNotificationCenter();
    ZNotificationCenter(const ZNotificationCenter &) = delete;
    ZNotificationCenter &operator=(const ZNotificationCenter &) = delete;

    static ZNotificationCenter &defaultCenter();

    // The observer receives sel with the notification (a ZNotification in a
    // QVariant) as its one argument. An empty name matches every name, a null
    // object every object.
    void addObserver(const std::shared_ptr<ZObject> &observer, ZSelector sel, const QString &name,
                     const ZObject *object);
    // A callback tied to an owner key (any address, used only for removal).
    void addObserver(const void *owner, const QString &name, const ZObject *object,
                     Callback callback);

    // Removes every registration of the observer (or owner key).
    void removeObserver(const void *observer);
    // Removes the registrations of the observer that match name and object;
    // an empty name or null object matches every one.
    void removeObserver(const void *observer, const QString &name, const ZObject *object);

    void postNotification(const ZNotification &notification);
    void postNotificationName(const QString &name, const std::shared_ptr<ZObject> &object,
                              const QVariantMap &userInfo = {});

private:
    struct Registration;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Registration>> m_registrations; // guarded by m_mutex
};
