/*
 * Holds the bodies of the in-memory store and folder and fills the recorders' method tables.
 * Messages and the set of existing names live in the store, keyed by full name, so separate folder
 * objects of one name share them; a folder locks its weak reference to the store at each access.
 * Where a folder changes state, it does so before it notifies.
 */
#include "ZStoreTestSupport.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZMessage.h"

Z_DEFINE_CLASS(ZMemoryStore, ZStore, 0) {}
Z_DEFINE_CLASS(ZMemoryFolder, ZFolder, 0) {}
Z_DEFINE_CLASS(ZNotificationRecorder, ZObject, 0) {}

namespace {
void record(ZClass &cls, const char *selector)
{
    // The lambda keeps the pointer, not a copy of the text, so a selector has to outlive the
    // class; the callers pass literals.
    cls.addInstanceMethod(ZSelector(selector), 1, false,
                          [selector](ZObject *self, const QVariantList &args) {
                              // An unchecked cast, so this suits only classes derived from
                              // ZNotificationRecorder.
                              static_cast<ZNotificationRecorder *>(self)->note(
                                  selector, args.value(0).value<ZNotification>());
                              return QVariant();
                          });
}
} // namespace

Z_DEFINE_CLASS(ZEveryCallbackRecorder, ZNotificationRecorder, 0)
{
    for (const char *selector :
         {"storeAlert:", "storeNotice:", "storeFolderDidCreate:", "storeFolderDidDelete:",
          "storeFolderDidRename:", "folderDidOpen:", "folderDidClose:", "folderDidCreate:",
          "folderDidDelete:", "folderDidRename:", "folderDidAddMessages:",
          "folderDidRemoveMessages:", "folderDidChangeFlags:", "folderDidChangeCharset:",
          "folderDidChangeEnvelope:", "transportDidDeliverMessage:",
          "transportDidNotDeliverMessage:", "transportDidDeliverMessagePartially:"})
        record(cls, selector);
}

Z_DEFINE_CLASS(ZOneCallbackRecorder, ZNotificationRecorder, 0)
{
    for (const char *selector :
         {"storeAlert:", "folderDidAddMessages:", "transportDidDeliverMessage:"})
        record(cls, selector);
}

// Makes a new folder object at each call, known name or not, and does not add the name to
// existing.
std::shared_ptr<ZFolder> ZMemoryStore::folderForName(const QString &fullName)
{
    return std::make_shared<ZMemoryFolder>(std::static_pointer_cast<ZMemoryStore>(sharedSelf()),
                                           fullName);
}

ZMessageList &ZMemoryFolder::contents()
{
    static ZMessageList none;
    std::shared_ptr<ZMemoryStore> store = _memoryStore.lock();
    // operator[] adds an empty list for a name it does not know, so even counting messages creates
    // an entry; existing is not touched.
    return store ? store->contents[_fullName] : none;
}

bool ZMemoryFolder::exists()
{
    std::shared_ptr<ZMemoryStore> store = _memoryStore.lock();
    return store && store->existing.contains(_fullName);
}

void ZMemoryFolder::openWithMode(qint64 mode)
{
    setMode(mode);
    notifyConnectionObserversOfName(ZFolderDidOpenNotification);
}

void ZMemoryFolder::close(bool)
{
    setMode(Closed);
    notifyConnectionObserversOfName(ZFolderDidCloseNotification);
}

bool ZMemoryFolder::renameTo(const std::shared_ptr<ZFolder> &folder)
{
    notifyFolderObserversOfName(ZFolderDidRenameNotification, folder);
    return true;
}

bool ZMemoryFolder::createWithType(quint64)
{
    if (std::shared_ptr<ZMemoryStore> store = _memoryStore.lock())
        store->existing.insert(_fullName);
    notifyFolderObserversOfName(ZFolderDidCreateNotification);
    return true;
}

qint64 ZMemoryFolder::messageCount()
{
    return contents().size();
}

std::shared_ptr<ZMessage> ZMemoryFolder::messageWithMessageNumber(qint64 number)
{
    if (removedNumbers.contains(number))
        throw ZException(ZMessageRemovedException, QStringLiteral("This message already removed"));
    // brokenNumber is 0 unless a test sets it, so asking for message 0 lands here by default.
    if (number == brokenNumber)
        throw ZException(QStringLiteral("ZTestBrokenException"), QStringLiteral("broken"));
    // Numbers start at 1: number 1 reads index 0, and one past the end gives a null pointer.
    return contents().value(number - 1);
}

void ZMemoryFolder::appendMessages(const ZMessageList &messages)
{
    contents() += messages;
    notifyMessageCountObserversOfName(ZFolderDidAddMessagesNotification, messages);
}
