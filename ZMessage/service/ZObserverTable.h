#pragma once
// Registration of an observer for the notifications of one family: it is
// registered on the default center only for the callbacks it implements (the
// selectors of its class's method table), and removed from every name of the
// family. Any thread (the center is thread-safe).

#include <QString>
#include <memory>
#include <span>

class ZObject;

namespace zm {

struct ZObserverCallback {
    const char *selector; // "folderDidOpen:"
    const QString &name;  // the notification it answers
};

// A null observer is ignored.
void addObserverForImplementedCallbacks(const std::shared_ptr<ZObject> &observer,
                                        std::span<const ZObserverCallback> callbacks,
                                        const ZObject *object);
void removeObserverForCallbacks(const void *observer, std::span<const ZObserverCallback> callbacks,
                                const ZObject *object);

} // namespace zm
