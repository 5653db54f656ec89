#pragma once
// ZFolderTreeEvents: where the store and node notifications of a folder tree
// arrive, on whatever thread changed the store. Each event is appended to a
// pending list under a lock and, when the list was empty, one notification
// with this object is enqueued for the main thread, where the queue merges
// repeats; its delivery hands the whole list to the handler at once, outside
// the lock. So a burst of events from a job thread reaches the tree as one
// batch. Besides, it keeps the list of threads that run the folder commands
// the tree's owner posted (a create there opens the path to the new folder).
//
// Any thread, except the handler, which runs on the main thread. _mutex
// guards the pending list and _threadsMutex the threads; neither is held
// while calling out.

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "Platform/runtime/ZObject.h"

class ZFolder;
class ZFolderTreeNode;
class ZNotification;
class ZStore;

class ZFolderTreeEvents : public ZObject {
    Z_OBJECT(ZFolderTreeEvents)
public:
    struct Event {
        enum class Kind {
            FolderCreated,        // folder
            FolderRenamed,        // folder (old), newFolder
            FolderDeleted,        // folder
            ConnectionClosed,     // store
            FolderConnection,     // node: its folder opened or closed
            MessagesChanged,      // node: messages added, removed or flagged
            ChildrenOrderChanged, // node: another writer changed its order
        };
        Kind kind;
        std::shared_ptr<ZFolder> folder;
        std::shared_ptr<ZFolder> newFolder;
        std::shared_ptr<ZStore> store;
        std::weak_ptr<ZFolderTreeNode> node;
        bool fromWorkingThread = false;
    };
    using Handler = std::function<void(const QList<Event> &events)>;

    ZFolderTreeEvents(); // use events()
    ~ZFolderTreeEvents() override;

    // A new receiver, already following the node notifications.
    static std::shared_ptr<ZFolderTreeEvents> events();

    // Main thread. Null stops the deliveries (pending events are dropped).
    void setHandler(Handler handler);

    // The store's folder and connection events; nothing for null.
    void observeStore(const std::shared_ptr<ZStore> &store);
    void stopObservingStore(const ZStore *store);

    void addWorkingThread(std::thread::id thread);
    void removeWorkingThread(std::thread::id thread);
    bool isWorkingThread(std::thread::id thread) const;

    // Any thread: appends the event and has a delivery enqueued.
    void append(Event event);
    // The events not delivered yet.
    qsizetype pendingCount() const;

private:
    void deliver();
    void storeDidNotify(const ZNotification &notification);
    void nodeDidNotify(const ZNotification &notification);

    mutable std::mutex _mutex;
    QList<Event> _pending; // guarded by _mutex
    mutable std::mutex _threadsMutex;
    std::multiset<std::thread::id> _workingThreads; // guarded by _threadsMutex
    Handler _handler;                               // main thread
};
