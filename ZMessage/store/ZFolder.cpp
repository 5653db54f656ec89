/*
 * Builds the common folder behaviour on a few operations that each store's folder must supply;
 * those end in subclassResponsibility here. Counts, message lists, flag and charset changes,
 * copying and the name tests call them through virtual methods, so a subclass gets them once it
 * has the basics. A folder enters its store's registry on construction and leaves it on
 * destruction. Observers register through tables of callbacks and notification names, and the
 * notify methods post those names with the folder as sender, some of them a second time for the
 * store.
 */
#include "ZMessage/store/ZFolder.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/service/ZObserverTable.h"
#include "ZMessage/store/ZStore.h"

Z_DEFINE_CLASS(ZFolder, ZObject, 0) {}

namespace {
// Recognises the one failure that the loops over messages tolerate: a message that vanished while
// they ran. They rethrow every other exception.
bool isMessageRemoved(const ZException &e)
{
    return zb::isName(e, ZMessageRemovedException);
}

QVariantList messageVariants(const ZMessageList &messages)
{
    QVariantList list;
    list.reserve(messages.size());
    for (const std::shared_ptr<ZMessage> &message : messages)
        list.append(zVariant(message));
    return list;
}

// Each table serves both the add and the remove method of its family, so an entry added here is
// registered and dropped without touching either method.
const zm::ZObserverCallback folderConnectionCallbacks[] = {
    {"folderDidOpen:", ZFolderDidOpenNotification},
    {"folderDidClose:", ZFolderDidCloseNotification},
};
const zm::ZObserverCallback folderCallbacks[] = {
    {"folderDidCreate:", ZFolderDidCreateNotification},
    {"folderDidDelete:", ZFolderDidDeleteNotification},
    {"folderDidRename:", ZFolderDidRenameNotification},
};
const zm::ZObserverCallback messageCountCallbacks[] = {
    {"folderDidAddMessages:", ZFolderDidAddMessagesNotification},
    {"folderDidRemoveMessages:", ZFolderDidRemoveMessagesNotification},
};
const zm::ZObserverCallback messageChangedCallbacks[] = {
    {"folderDidChangeFlags:", ZFolderDidChangeFlagsNotification},
    {"folderDidChangeCharset:", ZFolderDidChangeCharsetNotification},
    {"folderDidChangeEnvelope:", ZFolderDidChangeEnvelopeNotification},
};
} // namespace

ZFolder::ZFolder(const std::shared_ptr<ZStore> &store)
{
    // The store is given a raw pointer, because no shared pointer to the folder exists yet during
    // construction. Both members are set only after the store has accepted; a refused folder keeps
    // them null, and the destructor then has nothing to undo.
    if (store && store->addFolder(this)) {
        _store = store;
        // A share of the registry of its own lets the folder sign off even after the store is
        // gone.
        _registry = store->folderRegistry();
    }
}

ZFolder::~ZFolder()
{
    // Through the registry, not the store: the store may be going on another
    // thread, and then it holds the registry's lock until it has let go of us.
    if (_registry) ZStore::removeFolderFromRegistry(*_registry, this);
}

std::shared_ptr<ZFolder> ZFolder::folderWithFolder(const ZFolder &folder)
{
    std::shared_ptr<ZStore> store = folder.store();
    return store ? store->folderForName(folder.fullName()) : nullptr;
}

std::shared_ptr<ZStore> ZFolder::store() const
{
    // Null once the teardown has set the flag or the store's last owner has let go. The teardown
    // may run on any thread, so it sets an atomic rather than resetting _store, which would race
    // with a lock() here.
    return _storeCleared.load() ? nullptr : _store.lock();
}

QString ZFolder::name() const
{
    // This call must not return: here and in the other abstract methods with a result no return
    // statement follows, and running off the end of such a function is undefined behaviour.
    zb::subclassResponsibility(this, zsel("name"));
}

QString ZFolder::fullName() const
{
    zb::subclassResponsibility(this, zsel("fullName"));
}

std::shared_ptr<ZFolderProperty> ZFolder::property()
{
    return nullptr;
}

bool ZFolder::exists()
{
    zb::subclassResponsibility(this, zsel("exists"));
}

bool ZFolder::isOpened()
{
    zb::subclassResponsibility(this, zsel("isOpened"));
}

quint64 ZFolder::type()
{
    zb::subclassResponsibility(this, zsel("type"));
}

std::shared_ptr<ZFlags> ZFolder::permanentFlags()
{
    zb::subclassResponsibility(this, zsel("permanentFlags"));
}

QString ZFolder::separator() const
{
    zb::subclassResponsibility(this, zsel("separator"));
}

void ZFolder::setSubscribed(bool)
{
    zb::subclassResponsibility(this, zsel("setSubscribed:"));
}

void ZFolder::openWithMode(qint64)
{
    zb::subclassResponsibility(this, zsel("openWithMode:"));
}

void ZFolder::close(bool)
{
    zb::subclassResponsibility(this, zsel("close:"));
}

bool ZFolder::createWithType(quint64)
{
    zb::subclassResponsibility(this, zsel("createWithType:"));
}

bool ZFolder::deleteFolder(bool)
{
    zb::subclassResponsibility(this, zsel("delete:"));
}

bool ZFolder::renameTo(const std::shared_ptr<ZFolder> &)
{
    zb::subclassResponsibility(this, zsel("renameTo:"));
}

std::shared_ptr<ZFolder> ZFolder::parentFolder()
{
    zb::subclassResponsibility(this, zsel("parentFolder"));
}

std::shared_ptr<ZFolder> ZFolder::folderForName(const QString &)
{
    zb::subclassResponsibility(this, zsel("folderForName:"));
}

ZFolderList ZFolder::foldersWithPattern(const QString &)
{
    zb::subclassResponsibility(this, zsel("foldersWithPattern:"));
}

ZFolderList ZFolder::subscribedFoldersWithPattern(const QString &pattern)
{
    // Treats every folder as subscribed, in step with isSubscribed() answering true. A store that
    // keeps subscriptions has to override both.
    return foldersWithPattern(pattern);
}

// A folder counts as its own descendant. With the separator "/", "Work/2024" lies below "Work",
// but "Workshop" does not.
bool ZFolder::isDescendantOfFolder(const ZFolder &other) const
{
    // Two folders without a store compare equal here (null with null), so their names are still
    // examined.
    if (store() != other.store()) return false;
    const QString otherName = other.fullName();
    if (otherName.isEmpty()) return true;
    const QString ownName = fullName();
    if (ownName.isEmpty()) return false;
    if (ownName == otherName) return true;
    const QString sep = separator();
    // Without a separator there is no hierarchy, so only the root and the equal-name cases above
    // can succeed.
    if (sep.isEmpty()) return false;
    // The separator belongs to the prefix; the bare name would also match siblings that merely
    // begin with the same letters.
    return ownName.startsWith(otherName + sep);
}

// The roles are the reverse of isDescendantOfFolder: here this folder is the upper one. For "Work"
// and "Work/2024/May" with the separator "/", the prefix "Work/" has 5 characters and the result
// is "2024/May".
QString ZFolder::relativeNameToFolder(const ZFolder &other) const
{
    if (store() != other.store()) return QString();
    const QString ownName = fullName();
    const QString otherName = other.fullName();
    if (ownName.isEmpty()) return otherName;
    if (otherName.isEmpty()) return QString();
    // Empty but not null: the same folder, as opposed to one that is not below. Callers must tell
    // the two apart with isNull(), since isEmpty() is true for both.
    if (ownName == otherName) return QStringLiteral("");
    const QString sep = separator();
    if (sep.isEmpty()) return QString();
    const QString prefix = ownName + sep;
    if (!otherName.startsWith(prefix)) return QString();
    return otherName.mid(prefix.size());
}

bool ZFolder::hasNewMessages()
{
    zb::subclassResponsibility(this, zsel("hasNewMessages"));
}

qint64 ZFolder::messageCount()
{
    zb::subclassResponsibility(this, zsel("messageCount"));
}

// Counts the messages whose answer for the flag equals present, so one loop serves both "has it"
// and "lacks it". Of three messages where only the second lacks Seen, countMessages(ZFlags::Seen,
// false) gives 1.
qint64 ZFolder::countMessages(quint32 flag, bool present)
{
    if (!isOpened()) return -1;
    const qint64 count = messageCount();
    qint64 matching = 0;
    for (qint64 number = 1; number <= count; ++number) {
        // The try stands inside the loop so that a removed message costs only its own number and
        // the count goes on with the next.
        try {
            std::shared_ptr<ZMessage> message = messageWithMessageNumber(number);
            if (message && message->containsSystemFlags(flag) == present) ++matching;
        } catch (const ZException &e) {
            if (!isMessageRemoved(e)) throw;
        }
    }
    return matching;
}

qint64 ZFolder::newMessageCount()
{
    return countMessages(ZFlags::Recent, true);
}

qint64 ZFolder::unreadMessageCount()
{
    // Unread is the absence of Seen, hence false where the other two counts pass true.
    return countMessages(ZFlags::Seen, false);
}

qint64 ZFolder::draftMessageCount()
{
    return countMessages(ZFlags::Draft, true);
}

ZMessageList ZFolder::messages()
{
    ZMessageList list;
    // The count is read once before the loop. Numbers that yield null are left out, so a list
    // index need not be the message number minus 1. An exception from the lookup goes to the
    // caller.
    const qint64 count = messageCount();
    for (qint64 number = 1; number <= count; ++number)
        if (std::shared_ptr<ZMessage> message = messageWithMessageNumber(number))
            list.append(std::move(message));
    return list;
}

std::shared_ptr<ZMessage> ZFolder::messageWithMessageNumber(qint64)
{
    zb::subclassResponsibility(this, zsel("messageWithMessageNumber:"));
}

ZMessageList ZFolder::expunge()
{
    zb::subclassResponsibility(this, zsel("expunge"));
}

ZMessageList ZFolder::expungeMessages(const ZMessageList &)
{
    zb::subclassResponsibility(this, zsel("expungeMessages:"));
}

void ZFolder::setFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages)
{
    // No early return for empty flags, unlike adding and removing: replacing a message's flags
    // with an empty set is a change of its own, while adding or removing nothing is not.
    setFlagsUsing(
        flags, [](ZMessage &m, const std::shared_ptr<ZFlags> &f) { m.setFlags(f); }, messages);
}

void ZFolder::addFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages)
{
    if (!flags || flags->isEmpty()) return;
    setFlagsUsing(
        flags, [](ZMessage &m, const std::shared_ptr<ZFlags> &f) { m.addFlags(f); }, messages);
}

void ZFolder::removeFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages)
{
    if (!flags || flags->isEmpty()) return;
    setFlagsUsing(
        flags, [](ZMessage &m, const std::shared_ptr<ZFlags> &f) { m.removeFlags(f); }, messages);
}

void ZFolder::setFlagsUsing(const std::shared_ptr<ZFlags> &flags, const FlagOperation &operation,
                            const ZMessageList &messages)
{
    for (const std::shared_ptr<ZMessage> &message : messages) {
        // Both guards are needed: this one passes over messages already known to be expunged, and
        // the catch below covers one removed between this test and the operation.
        if (!message || message->isExpunged()) continue;
        try {
            operation(*message, flags);
        } catch (const ZException &e) {
            // Any other failure stops the loop; messages handled before it keep their change, as
            // nothing is rolled back.
            if (!isMessageRemoved(e)) throw;
        }
    }
}

void ZFolder::setCorrectedCharset(const QString &charset, const ZMessageList &messages)
{
    for (const std::shared_ptr<ZMessage> &message : messages) {
        if (!message || message->isExpunged()) continue;
        try {
            message->setCorrectedCharset(charset);
        } catch (const ZException &e) {
            if (!isMessageRemoved(e)) throw;
        }
    }
}

void ZFolder::appendMessages(const ZMessageList &)
{
    zb::subclassResponsibility(this, zsel("appendMessages:"));
}

void ZFolder::copyMessages(const ZMessageList &messages,
                           const std::shared_ptr<ZFolder> &destination)
{
    if (!destination)
        throw ZException(NSInvalidArgumentException,
                         QStringLiteral("Cannot copy messages to nil folder"));
    // Checked before anything is appended. The test runs even for an empty message list, so a
    // missing destination is reported in that case too.
    if (!destination->exists()) zm::raiseFolderNotFoundException(*destination);
    destination->appendMessages(messages);
}

void ZFolder::fetchItemsInProfile(const ZFetchProfile &, const ZMessageList &) {}

// Observers ---------------------------------------------------------------

void ZFolder::addConnectionObserver(const std::shared_ptr<ZObject> &observer)
{
    // The folder is passed as the sender, the same object the notify methods post with.
    zm::addObserverForImplementedCallbacks(observer, folderConnectionCallbacks, this);
}

void ZFolder::removeConnectionObserver(const ZObject *observer)
{
    zm::removeObserverForCallbacks(observer, folderConnectionCallbacks, this);
}

void ZFolder::addFolderObserver(const std::shared_ptr<ZObject> &observer)
{
    zm::addObserverForImplementedCallbacks(observer, folderCallbacks, this);
}

void ZFolder::removeFolderObserver(const ZObject *observer)
{
    zm::removeObserverForCallbacks(observer, folderCallbacks, this);
}

void ZFolder::addMessageCountObserver(const std::shared_ptr<ZObject> &observer)
{
    zm::addObserverForImplementedCallbacks(observer, messageCountCallbacks, this);
}

void ZFolder::removeMessageCountObserver(const ZObject *observer)
{
    zm::removeObserverForCallbacks(observer, messageCountCallbacks, this);
}

void ZFolder::addMessageChangedObserver(const std::shared_ptr<ZObject> &observer)
{
    zm::addObserverForImplementedCallbacks(observer, messageChangedCallbacks, this);
}

void ZFolder::removeMessageChangedObserver(const ZObject *observer)
{
    zm::removeObserverForCallbacks(observer, messageChangedCallbacks, this);
}

// Posting -----------------------------------------------------------------

void ZFolder::notifyConnectionObserversOfName(const QString &name)
{
    // sharedSelf() needs a folder owned by a shared pointer, so the notify methods must not be
    // called from a constructor or destructor.
    ZNotificationCenter::defaultCenter().postNotificationName(name, sharedSelf());
}

// A rename, for example, posts ZFolderDidRenameNotification with the folder as sender and then
// ZStoreFolderDidRenameNotification with the store as sender. Both carry the same user info, so an
// observer of the store finds the folder under ZFolderKey.
void ZFolder::notifyFolderObserversOfName(const QString &name,
                                          const std::shared_ptr<ZFolder> &newFolder)
{
    std::shared_ptr<ZObject> self = sharedSelf();
    QVariantMap info{{ZFolderKey, zVariant(self)}};
    if (newFolder) info.insert(ZNewFolderKey, zVariant(newFolder));
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    center.postNotificationName(name, self, info);

    QString storeName;
    if (name == ZFolderDidCreateNotification)
        storeName = ZStoreFolderDidCreateNotification;
    else if (name == ZFolderDidDeleteNotification)
        storeName = ZStoreFolderDidDeleteNotification;
    else if (name == ZFolderDidRenameNotification)
        storeName = ZStoreFolderDidRenameNotification;
    // A name outside the three above has no store counterpart and ends with the folder's own post.
    if (storeName.isNull()) return;
    // The store is looked up only now and held during the post; if it has gone, the folder's
    // observers have still been told.
    if (std::shared_ptr<ZStore> owner = store())
        center.postNotificationName(storeName, owner, info);
}

void ZFolder::notifyMessageCountObserversOfName(const QString &name, const ZMessageList &messages)
{
    QVariantMap info;
    // Observers must expect the key to be missing when no messages were named.
    if (!messages.isEmpty()) info.insert(ZMessagesKey, messageVariants(messages));
    ZNotificationCenter::defaultCenter().postNotificationName(name, sharedSelf(), info);
}

void ZFolder::notifyMessageChangedObserversOfName(const QString &name, const ZMessageList &messages)
{
    notifyMessageCountObserversOfName(name, messages);
}
