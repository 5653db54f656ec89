/*
 * Turns folder and store notifications into Event values and hands them to one handler in batches.
 * The observe methods register weak callbacks with the default notification center; these lead to
 * folderDidNotify or storeDidNotify, which build an Event and pass it to append. An append that
 * finds the list empty posts an internal notification, and the observer registered in events()
 * answers it by calling deliver. An object made without events() lacks that observer, so its
 * events would stay pending.
 */
#include "Ostrel/mainwindow/list/ZMessageTableEvents.h"

#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZNotificationQueue.h"
#include "Platform/core/ZThread.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZMainThreadNotificationQueue.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/service/ZService.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZStore.h"

Z_DEFINE_CLASS(ZMessageTableEvents, ZObject, 0) {}

namespace {

const QString listEventsDidArriveNotification = QStringLiteral("ZMessageTableEventsDidArriveNotification");

// Observing and stopping both walk this list, so a name added here is registered and removed
// alike. It is built on the first call, not at program start.
const QStringList &listFolderNotificationNames()
{
    static const QStringList names{ZFolderDidAddMessagesNotification, ZFolderDidRemoveMessagesNotification,
                                   ZFolderDidChangeFlagsNotification, ZFolderDidChangeCharsetNotification};
    return names;
}

const QStringList &listStoreNotificationNames()
{
    static const QStringList names{ZStoreFolderDidDeleteNotification, ZStoreFolderDidRenameNotification,
                                   ZServiceConnectionDidCloseNotification};
    return names;
}

// Entries that are not a ZMessage are skipped, and a notification without the key gives an empty
// list, which folderDidNotify treats as nothing to report.
ZMessageList listMessagesOf(const ZNotification &notification)
{
    ZMessageList messages;
    for (const QVariant &value : notification.userInfo().value(ZMessagesKey).toList())
        if (const auto message = zObject<ZMessage>(value))
            messages << message;
    return messages;
}

} // namespace

ZMessageTableEvents::ZMessageTableEvents() = default;

// The registration cannot move into the constructor: the weak pointer exists only once a
// shared_ptr owns the object. The object is also the filter, so an instance hears its own
// notification and not another's. Capturing a strong pointer instead would let the registration
// keep the object alive.
std::shared_ptr<ZMessageTableEvents> ZMessageTableEvents::events()
{
    auto made = std::make_shared<ZMessageTableEvents>();
    const std::weak_ptr<ZMessageTableEvents> weak = made;
    ZNotificationCenter::defaultCenter().addObserver(made.get(), listEventsDidArriveNotification, made.get(),
                                                     [weak](const ZNotification &) {
                                                         if (const auto self = weak.lock())
                                                             self->deliver();
                                                     });
    return made;
}

ZMessageTableEvents::~ZMessageTableEvents()
{
    ZNotificationCenter::defaultCenter().removeObserver(this);
}

void ZMessageTableEvents::setHandler(Handler handler)
{
    zAssertMainThread("ZMessageTableEvents::setHandler");
    m_handler = std::move(handler);
    // A notification may still be queued at this point; deliver then finds an empty list and does
    // nothing.
    if (!m_handler) {
        std::lock_guard guard(m_mutex);
        m_pending.clear();
    }
}

void ZMessageTableEvents::observeFolder(const std::shared_ptr<ZFolder> &folder)
{
    if (!folder)
        return;
    const std::weak_ptr<ZMessageTableEvents> weak = std::static_pointer_cast<ZMessageTableEvents>(sharedSelf());
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    for (const QString &name : listFolderNotificationNames())
        center.addObserver(this, name, folder.get(), [weak](const ZNotification &notification) {
            if (const auto self = weak.lock())
                self->folderDidNotify(notification);
        });
    if (const std::shared_ptr<ZStore> store = folder->store()) {
        stopObservingStore(store.get()); // one registration per store
        for (const QString &name : listStoreNotificationNames())
            center.addObserver(this, name, store.get(), [weak](const ZNotification &notification) {
                if (const auto self = weak.lock())
                    self->storeDidNotify(notification);
            });
    }
}

void ZMessageTableEvents::stopObservingFolder(const std::shared_ptr<ZFolder> &folder)
{
    if (!folder)
        return;
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    for (const QString &name : listFolderNotificationNames())
        center.removeObserver(this, name, folder.get());
    stopObservingStore(folder->store().get());
    std::lock_guard guard(m_mutex);
    // A FolderDeleted event for this folder stays, so the handler still learns of it.
    // ConnectionClosed events carry a null folder and stay too.
    m_pending.removeIf([&](const Event &event) { return event.folder == folder && event.kind != Event::Kind::FolderDeleted; });
}

void ZMessageTableEvents::stopObservingStore(const ZStore *store)
{
    if (!store)
        return;
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    for (const QString &name : listStoreNotificationNames())
        center.removeObserver(this, name, store);
}

void ZMessageTableEvents::folderDidNotify(const ZNotification &notification)
{
    const auto folder = std::dynamic_pointer_cast<ZFolder>(notification.object());
    ZMessageList messages = listMessagesOf(notification);
    if (!folder || messages.isEmpty())
        return;
    const QString &name = notification.name();
    // Of the four observed names, only the one for added messages matches no branch below and
    // keeps this value.
    Event::Kind kind = Event::Kind::Added;
    if (name == ZFolderDidRemoveMessagesNotification)
        kind = Event::Kind::Removed;
    else if (name == ZFolderDidChangeFlagsNotification)
        kind = Event::Kind::FlagsChanged;
    else if (name == ZFolderDidChangeCharsetNotification)
        kind = Event::Kind::CharsetChanged;
    append(Event{kind, folder, nullptr, std::move(messages)});
}

// A closed connection names its store as the notification's object, while the other two names
// carry the folder in the user info. Deletion and renaming both become FolderDeleted.
void ZMessageTableEvents::storeDidNotify(const ZNotification &notification)
{
    if (notification.name() == ZServiceConnectionDidCloseNotification) {
        const auto store = std::dynamic_pointer_cast<ZStore>(notification.object());
        if (store)
            append(Event{Event::Kind::ConnectionClosed, nullptr, store, {}});
        return;
    }
    const auto folder = zObject<ZFolder>(notification.userInfo().value(ZFolderKey));
    if (folder)
        append(Event{Event::Kind::FolderDeleted, folder, nullptr, {}});
}

void ZMessageTableEvents::append(Event event)
{
    bool first = false;
    {
        std::lock_guard guard(m_mutex);
        // Only the event that makes the list non-empty posts a notification. If three events
        // arrive before delivery, the first posts, the other two just join the list, and the
        // handler gets all three in one call.
        first = m_pending.isEmpty();
        m_pending.append(std::move(event));
    }
    // Posted after the lock is released, since the mutex is not recursive and the queue is outside
    // code.
    if (first)
        zb::enqueueNotificationInMainThread(ZNotification(listEventsDidArriveNotification, sharedSelf()),
                                            ZPostingStyle::ASAP);
}

qsizetype ZMessageTableEvents::pendingCount() const
{
    std::lock_guard guard(m_mutex);
    return m_pending.size();
}

void ZMessageTableEvents::deliver()
{
    QList<Event> events;
    {
        std::lock_guard guard(m_mutex);
        // The swap leaves an empty list behind, so an event appended while the handler runs posts
        // a new notification and comes in the next batch. Without a handler, the events taken here
        // are dropped.
        events.swap(m_pending);
    }
    if (m_handler && !events.isEmpty())
        m_handler(events);
}
