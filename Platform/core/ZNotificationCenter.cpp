/*
 * Keeps observers in a vector of shared Registrations and delivers a notification by copying the
 * matching ones under the lock, then calling each with the lock released. A registration either
 * sends a selector to a weakly held object or runs a callback; both kinds are removed by their
 * owner address. Because a post works on its copy, observers may add or remove registrations
 * during delivery, and one added then is first reached by a later post.
 */
#include "Platform/core/ZNotificationCenter.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZObject.h"

#include <atomic>

struct ZNotificationCenter::Registration {
    const void *owner = nullptr;
    std::weak_ptr<ZObject> observer; // for selector registrations
    bool hasObserverObject = false;
    ZSelector selector;
    Callback callback;
    QString name;
    const ZObject *object = nullptr;
    // Set by a removal under the lock but read by posting threads without it, hence atomic.
    std::atomic<bool> removed{false};

    bool matches(const ZNotification &n) const
    {
        if (!name.isEmpty() && name != n.name())
            return false;
        // Compares addresses only; the stored object pointer is never dereferenced or kept alive.
        return !object || object == n.object().get();
    }
};

QString ZNotification::description() const
{
    // Wrapping the map in a QVariant selects the formatter's dictionary text; a null sender prints
    // as "(null)".
    return zFormat("NSConcreteNotification {name = %@; object = %@; userInfo = %@}", m_name,
                   m_object, QVariant(m_userInfo));
}

ZNotificationCenter::ZNotificationCenter() = default;
ZNotificationCenter::~ZNotificationCenter() = default;

ZNotificationCenter &ZNotificationCenter::defaultCenter()
{
    static ZNotificationCenter *center = new ZNotificationCenter; // used by threads until exit
    return *center;
}

void ZNotificationCenter::addObserver(const std::shared_ptr<ZObject> &observer, ZSelector sel,
                                      const QString &name, const ZObject *object)
{
    if (!observer || sel.isNull())
        return;
    auto r = std::make_shared<Registration>();
    r->owner = observer.get();
    r->observer = observer;
    r->hasObserverObject = true;
    r->selector = sel;
    r->name = name;
    r->object = object;
    std::lock_guard lock(m_mutex);
    m_registrations.push_back(std::move(r));
}

void ZNotificationCenter::addObserver(const void *owner, const QString &name, const ZObject *object,
                                      Callback callback)
{
    if (!owner || !callback)
        return;
    auto r = std::make_shared<Registration>();
    r->owner = owner;
    r->callback = std::move(callback);
    r->name = name;
    r->object = object;
    std::lock_guard lock(m_mutex);
    m_registrations.push_back(std::move(r));
}

void ZNotificationCenter::removeObserver(const void *observer)
{
    removeObserver(observer, QString(), nullptr);
}

void ZNotificationCenter::removeObserver(const void *observer, const QString &name,
                                         const ZObject *object)
{
    if (!observer)
        return;
    // Declared before the guard, so callbacks and their captures are destroyed after unlocking,
    // and their destructors may call the center again.
    std::vector<std::shared_ptr<Registration>> dropped; // released outside the lock
    std::lock_guard lock(m_mutex);
    // Compacts in place: kept entries slide down in their original order, which is also the
    // delivery order, and the leftover tail is erased.
    auto keep = m_registrations.begin();
    for (auto it = m_registrations.begin(); it != m_registrations.end(); ++it) {
        Registration &r = **it;
        const bool hit = r.owner == observer && (name.isEmpty() || r.name == name) &&
                         (!object || r.object == object);
        if (hit) {
            // A post that copied this registration earlier checks the flag before calling it;
            // erasing it from the vector alone would not reach that copy.
            r.removed = true;
            dropped.push_back(std::move(*it));
        } else {
            *keep++ = std::move(*it);
        }
    }
    m_registrations.erase(keep, m_registrations.end());
}

void ZNotificationCenter::postNotification(const ZNotification &notification)
{
    std::vector<std::shared_ptr<Registration>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &r : m_registrations)
            if (r->matches(notification))
                targets.push_back(r);
    }
    bool sawDead = false;
    for (const auto &r : targets) {
        if (r->removed)
            continue;
        if (r->hasObserverObject) {
            // The strong reference keeps the observer alive for the whole call, even if its last
            // other owner lets go during it.
            std::shared_ptr<ZObject> observer = r->observer.lock();
            if (!observer) {
                sawDead = true;
                continue;
            }
            observer->performSelector(r->selector, QVariant::fromValue(notification));
        } else {
            r->callback(notification);
        }
    }
    if (sawDead) {
        std::lock_guard lock(m_mutex);
        // Sweeps out every registration whose observer has died, not only those matching this
        // notification.
        std::erase_if(m_registrations, [](const std::shared_ptr<Registration> &r) {
            return r->hasObserverObject && r->observer.expired();
        });
    }
}

void ZNotificationCenter::postNotificationName(const QString &name,
                                               const std::shared_ptr<ZObject> &object,
                                               const QVariantMap &userInfo)
{
    postNotification(ZNotification(name, object, userInfo));
}
