/*
 * Gathers notifications of stores and folder-tree nodes, which may arrive on any thread, and hands
 * them in batches to one handler on the main thread. Each notification becomes an Event in a
 * pending list guarded by a mutex; the first one to enter an empty list queues a wake-up, and
 * deliver then takes the whole list at once. Objects must be made through events(), which
 * registers the observers, and a store is heard between observeStore and stopObservingStore.
 * Thread ids registered as working threads mark the folder events those threads cause, so that the
 * handler can tell them apart.
 */
#include "Ostrel/mainwindow/tree/ZFolderTreeEvents.h"

#include "Ostrel/mainwindow/tree/ZFolderTreeNode.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZNotificationQueue.h"
#include "Platform/core/ZThread.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZMainThreadNotificationQueue.h"
#include "ZMessage/service/ZService.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"

Z_DEFINE_CLASS(ZFolderTreeEvents, ZObject, 0) {}

namespace {

const QString eventsDidArriveNotification = QStringLiteral("ZFolderTreeEventsDidArriveNotification");

const QStringList &nodeNotificationNames()
{
    static const QStringList names{ZFolderTreeNodeFolderConnectionDidChangeNotification,
                                   ZFolderTreeNodeMessageCountDidChangeNotification,
                                   ZFolderTreeNodeMessageDidChangeNotification,
                                   ZFolderTreeNodeChildrenOrderDidChangeNotification};
    return names;
}

} // namespace

ZFolderTreeEvents::ZFolderTreeEvents() = default;

// The observers are registered here and not in the constructor because they need a weak pointer,
// which exists only once a shared_ptr owns the object. Holding it weakly also keeps the
// notification center from prolonging the object's life.
std::shared_ptr<ZFolderTreeEvents> ZFolderTreeEvents::events()
{
    auto made = std::make_shared<ZFolderTreeEvents>();
    // The callbacks keep the object alive while they run on another thread.
    const std::weak_ptr<ZFolderTreeEvents> weak = made;
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    // The name is shared by all instances, so the object itself is given as the sender to listen
    // to, matching the sender that append posts with.
    center.addObserver(made.get(), eventsDidArriveNotification, made.get(), [weak](const ZNotification &) {
        if (const auto self = weak.lock())
            self->deliver();
    });
    // No sender is named for the node notifications, so they are not tied to one tree; the event
    // carries its node for the handler to judge.
    for (const QString &name : nodeNotificationNames())
        center.addObserver(made.get(), name, nullptr, [weak](const ZNotification &notification) {
            if (const auto self = weak.lock())
                self->nodeDidNotify(notification);
        });
    return made;
}

ZFolderTreeEvents::~ZFolderTreeEvents()
{
    ZNotificationCenter::defaultCenter().removeObserver(this);
}

void ZFolderTreeEvents::setHandler(Handler handler)
{
    zAssertMainThread("ZFolderTreeEvents::setHandler");
    _handler = std::move(handler);
    // Removing the handler also discards what is waiting. A wake-up already queued then finds an
    // empty list and does nothing, while the next event counts as the first again and queues its
    // own.
    if (!_handler) {
        std::lock_guard guard(_mutex);
        _pending.clear();
    }
}

void ZFolderTreeEvents::observeStore(const std::shared_ptr<ZStore> &store)
{
    if (!store)
        return;
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    // These four names must match those in stopObservingStore, or an observer would outlast the
    // call meant to end it.
    for (const QString &name : {ZStoreFolderDidCreateNotification, ZStoreFolderDidRenameNotification,
                                ZStoreFolderDidDeleteNotification, ZServiceConnectionDidCloseNotification})
        center.addObserver(this, name, store.get(),
                           [weak = std::weak_ptr<ZFolderTreeEvents>(
                                std::static_pointer_cast<ZFolderTreeEvents>(sharedSelf()))](
                               const ZNotification &notification) {
                               if (const auto self = weak.lock())
                                   self->storeDidNotify(notification);
                           });
}

// Ends the registration but leaves events already pending, so the handler may still receive some
// from this store afterwards.
void ZFolderTreeEvents::stopObservingStore(const ZStore *store)
{
    if (!store)
        return;
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    for (const QString &name : {ZStoreFolderDidCreateNotification, ZStoreFolderDidRenameNotification,
                                ZStoreFolderDidDeleteNotification, ZServiceConnectionDidCloseNotification})
        center.removeObserver(this, name, store);
}

void ZFolderTreeEvents::addWorkingThread(std::thread::id thread)
{
    std::lock_guard guard(_threadsMutex);
    _workingThreads.insert(thread);
}

void ZFolderTreeEvents::removeWorkingThread(std::thread::id thread)
{
    std::lock_guard guard(_threadsMutex);
    // Removes one entry per call, and a thread that was not registered is ignored, since erasing
    // the end iterator is not allowed.
    if (const auto found = _workingThreads.find(thread); found != _workingThreads.end())
        _workingThreads.erase(found);
}

bool ZFolderTreeEvents::isWorkingThread(std::thread::id thread) const
{
    std::lock_guard guard(_threadsMutex);
    return _workingThreads.count(thread) > 0;
}

void ZFolderTreeEvents::storeDidNotify(const ZNotification &notification)
{
    const QString &name = notification.name();
    Event event{Event::Kind::ConnectionClosed, nullptr, nullptr, nullptr, {}, false};
    if (name == ZServiceConnectionDidCloseNotification) {
        // For a closed connection the store is the sender, not part of the user info. A sender
        // that is not a store is dropped.
        event.store = std::dynamic_pointer_cast<ZStore>(notification.object());
        if (!event.store)
            return;
        append(std::move(event));
        return;
    }
    event.folder = zObject<ZFolder>(notification.userInfo().value(ZFolderKey));
    if (!event.folder)
        return;
    if (name == ZStoreFolderDidCreateNotification) {
        event.kind = Event::Kind::FolderCreated;
    } else if (name == ZStoreFolderDidRenameNotification) {
        event.kind = Event::Kind::FolderRenamed;
        event.newFolder = zObject<ZFolder>(notification.userInfo().value(ZNewFolderKey));
        if (!event.newFolder)
            return;
    } else {
        // Deletion is the one name left of the four that observeStore registers; a fifth name
        // added there would end up here as a deletion.
        event.kind = Event::Kind::FolderDeleted;
    }
    // The thread has to be looked up now, in the callback, because by the time of delivery the
    // code runs on the main thread.
    event.fromWorkingThread = isWorkingThread(std::this_thread::get_id());
    append(std::move(event));
}

void ZFolderTreeEvents::nodeDidNotify(const ZNotification &notification)
{
    const auto node = zObject<ZFolderTreeNode>(notification.userInfo().value(ZFolderTreeNodeKey));
    if (!node)
        return;
    const QString &name = notification.name();
    // Both the message count and the message change notifications keep this default kind; the two
    // others replace it below.
    Event event{Event::Kind::MessagesChanged, nullptr, nullptr, nullptr, node, false};
    if (name == ZFolderTreeNodeFolderConnectionDidChangeNotification)
        event.kind = Event::Kind::FolderConnection;
    else if (name == ZFolderTreeNodeChildrenOrderDidChangeNotification)
        event.kind = Event::Kind::ChildrenOrderChanged;
    append(std::move(event));
}

void ZFolderTreeEvents::append(Event event)
{
    bool first = false;
    {
        std::lock_guard guard(_mutex);
        // Whether the list was empty is decided under the same lock as the append, so one thread
        // alone sees itself as first. Five events arriving before the main thread gets round to
        // them cause one wake-up and one batch of five. The wake-up is queued after the lock is
        // released, as deliver takes the same mutex.
        first = _pending.isEmpty();
        _pending.append(std::move(event));
    }
    if (first)
        zb::enqueueNotificationInMainThread(ZNotification(eventsDidArriveNotification, sharedSelf()),
                                            ZPostingStyle::ASAP);
}

qsizetype ZFolderTreeEvents::pendingCount() const
{
    std::lock_guard guard(_mutex);
    return _pending.size();
}

void ZFolderTreeEvents::deliver()
{
    QList<Event> events;
    {
        std::lock_guard guard(_mutex);
        // Swapping under the lock lets the handler run without it. Events it causes go into the
        // fresh list and queue another delivery. With no handler set, the batch is dropped.
        events.swap(_pending);
    }
    if (_handler && !events.isEmpty())
        _handler(events);
}
