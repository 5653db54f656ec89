#pragma once
// ZMessageTableEvents: where the folder and store notices of a message list
// arrive, on whatever thread changed the folder: messages added, removed or
// with changed flags or charset, a folder deleted or renamed, a connection
// closed. Each is appended to a pending list under a lock and, when the list
// was empty, one notification with this object is enqueued for the main
// thread (zb::enqueueNotificationInMainThread), where the queue merges
// repeats; its delivery hands every pending event to the handler at once.
// So a burst of notices from a job thread reaches the list as one batch.
//
// Any thread, except setHandler and the handler, which run on the main
// thread. m_mutex guards the pending list; it is never held while calling
// out.

#include <QList>
#include <functional>
#include <memory>
#include <mutex>

#include "Platform/runtime/ZObject.h"
#include "ZMessage/store/ZFolder.h"

class ZNotification;
class ZStore;

class ZMessageTableEvents : public ZObject {
    Z_OBJECT(ZMessageTableEvents)
public:
    struct Event {
        enum class Kind { Added, Removed, FlagsChanged, CharsetChanged, FolderDeleted, ConnectionClosed };
        Kind kind;
        std::shared_ptr<ZFolder> folder; // the folder told about, or deleted or renamed
        std::shared_ptr<ZStore> store;   // the closed connection's
        ZMessageList messages;
    };
    using Handler = std::function<void(const QList<Event> &events)>;

    ZMessageTableEvents(); // use events()
    ~ZMessageTableEvents() override;
    static std::shared_ptr<ZMessageTableEvents> events();

    // Main thread. Null stops the deliveries (pending events are dropped).
    void setHandler(Handler handler);

    // Follows the folder's message notices and its store's folder and
    // connection notices (the store's are shared by its folders).
    void observeFolder(const std::shared_ptr<ZFolder> &folder);
    // Stops following the folder and its store; drops its pending events.
    void stopObservingFolder(const std::shared_ptr<ZFolder> &folder);
    void stopObservingStore(const ZStore *store);

    void append(Event event);
    qsizetype pendingCount() const;

private:
    void deliver();
    void folderDidNotify(const ZNotification &notification);
    void storeDidNotify(const ZNotification &notification);

    mutable std::mutex m_mutex;
    QList<Event> m_pending; // guarded by m_mutex
    Handler m_handler;      // main thread
};
