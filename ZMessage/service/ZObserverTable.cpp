/*
 * Adds or removes one observer on the default notification center by walking a table of selector
 * and name pairs. Adding skips selectors the observer does not respond to, while removing goes
 * through every name in the table.
 */
#include "ZMessage/service/ZObserverTable.h"

#include "Platform/core/ZNotificationCenter.h"
#include "Platform/runtime/ZObject.h"

namespace zm {

void addObserverForImplementedCallbacks(const std::shared_ptr<ZObject> &observer,
                                        std::span<const ZObserverCallback> callbacks,
                                        const ZObject *object)
{
    if (!observer) return;
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    for (const ZObserverCallback &callback : callbacks) {
        const ZSelector sel = zsel(callback.selector);
        if (observer->respondsToSelector(sel))
            center.addObserver(observer, sel, callback.name, object);
    }
}

void removeObserverForCallbacks(const void *observer, std::span<const ZObserverCallback> callbacks,
                                const ZObject *object)
{
    if (!observer) return;
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    // No selector check is possible here: the untyped pointer serves only as an identity.
    for (const ZObserverCallback &callback : callbacks)
        center.removeObserver(observer, callback.name, object);
}

} // namespace zm
