#pragma once
// ZOLocalFolder: one folder of an IMAP account's offline mirror: a
// "Folder N" directory with its FolderInfo.plist and, when it holds
// messages, its "Message" directory served by the shared ZOMessageCache.
// Folder objects are made anew on every lookup; every object of a directory
// shares its property file and cache, observes the cache, and turns the
// cache's reports into its own folder notifications with its own message
// objects, so two windows on one folder see the same changes.
// ZOLocalDefaultFolder is the root. Tree side: ZOLocalFolder.cpp and
// ZOLocalFolderChanges.cpp; message side: ZOLocalFolderMessages.cpp.
//
// Any thread: _lock guards _isOpened, _messages and _messageTable. It is
// never held while calling the cache (except reading the element list at
// open: folder lock, then cache lock), nor while notifying. Tree operations
// on disk take no folder lock.

#include <QHash>
#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

#include "Ostrel/mirror/cache/ZOMessageCache.h"
#include "Ostrel/mirror/cache/ZOMessageCacheObserver.h"
#include "ZMessage/store/ZFolder.h"

class ZFile;
class ZFolderProperty;
class ZOLocalMessage;
class ZOLocalStore;
class ZSequenceSet;

class ZOLocalFolder : public ZFolder, public ZOMessageCacheObserver {
    Z_OBJECT(ZOLocalFolder)
public:
    // Use folderWithStore: the folder observes its cache once owned.
    ZOLocalFolder(const std::shared_ptr<ZOLocalStore> &store, const QString &fullName,
                  const std::shared_ptr<ZFile> &directoryFile);
    ~ZOLocalFolder() override;
    static std::shared_ptr<ZOLocalFolder> folderWithStore(const std::shared_ptr<ZOLocalStore> &store,
                                                          const QString &fullName,
                                                          const std::shared_ptr<ZFile> &directoryFile);

    QString name() const override;
    QString fullName() const override { return _fullName; }
    const std::shared_ptr<ZFile> &directoryFile() const { return _directoryFile; }
    QString path() const;
    std::shared_ptr<ZFolderProperty> property() override { return _property; }
    // Null for the root.
    const ZOMessageCache::Ref &messageCache() const { return _cache; }
    QString separator() const override { return QStringLiteral("/"); }
    std::shared_ptr<ZFlags> permanentFlags() override;
    void setSubscribed(bool) override {}
    bool isCacheEnabled() const { return _cacheEnabled.load(); }
    void setCacheEnabled(bool enabled) { _cacheEnabled.store(enabled); }

    // --- Tree (ZOLocalFolder.cpp, ZOLocalFolderChanges.cpp).
    bool exists() override;
    quint64 type() override;
    bool isOpened() override;
    // Raises "Cannot open folder '%@'" for a folder without messages and
    // NSGenericException with the "Local" access texts and the directory.
    void openWithMode(qint64 mode) override;
    void close(bool expunge) override;
    bool createWithType(quint64 type) override;
    bool deleteFolder(bool recursive) override;
    // The folder and its subtree onto the new folder's name: messages,
    // properties (not "Name"), "ChildrenOrder" and plain files go over,
    // emptied old directories go. A failure leaves what moved (logged).
    bool renameTo(const std::shared_ptr<ZFolder> &folder) override;
    std::shared_ptr<ZFolder> parentFolder() override;
    std::shared_ptr<ZFolder> folderForName(const QString &name) override;
    // "*" the whole subtree in pre-order, "%" the children; otherwise the
    // pattern's components, "*" and "%" matching any one name.
    ZFolderList foldersWithPattern(const QString &pattern) override;

    // --- Messages (ZOLocalFolderMessages.cpp). Counts answer while closed
    // too, from the cache; -1 for a folder without messages.
    qint64 messageCount() override;
    qint64 newMessageCount() override;
    qint64 unreadMessageCount() override;
    qint64 draftMessageCount() override;
    bool hasNewMessages() override { return newMessageCount() > 0; }
    ZMessageList messages() override;
    // Raises NSRangeException outside 1 to the list's length.
    std::shared_ptr<ZMessage> messageWithMessageNumber(qint64 number) override;
    ZMessageList expunge() override;
    ZMessageList expungeMessages(const ZMessageList &messages) override;
    void setFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages) override;
    void addFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages) override;
    void removeFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages) override;
    void setCorrectedCharset(const QString &charset, const ZMessageList &messages) override;
    // The folder need not be open. Messages of another store (and of this
    // account without UID) get new files and, from a first temporary UID of
    // 0 or more, the temporary UID first + their position.
    void appendMessages(const ZMessageList &messages) override { appendMessages(messages, -1); }
    void appendMessages(const ZMessageList &messages, qint64 firstTemporaryUID);
    void copyMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &destination) override
    {
        copyMessages(messages, destination, -1);
    }
    // To another mirror folder: appended there with the temporary UIDs;
    // elsewhere the base's copy.
    void copyMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &destination,
                      qint64 firstTemporaryUID);

    // UIDs: the lookups need the folder open.
    std::shared_ptr<ZMessage> messageWithUID(qint64 uid);
    std::optional<ZMessageList> messagesWithUIDSet(const std::shared_ptr<const ZSequenceSet> &set);
    std::shared_ptr<ZMessage> messageWithTemporaryUID(qint64 temporaryUID);
    std::optional<ZMessageList> messagesWithTemporaryUIDSet(const std::shared_ptr<const ZSequenceSet> &set);
    qint64 lastUID();
    // -1 for null or a message of another kind.
    qint64 UIDForMessage(const std::shared_ptr<ZMessage> &message) const;
    qint64 temporaryUIDForMessage(const std::shared_ptr<ZMessage> &message) const;

    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;
    QString description() const override { return _fullName.isNull() ? QString("") : _fullName; }

    void messageCacheDidAddElements(ZOMessageCache &cache, const ZOCacheElements &elements) override;
    void messageCacheDidExpungeElements(ZOMessageCache &cache, const ZOCacheElements &elements) override;
    void messageCacheDidChangeFlags(ZOMessageCache &cache, const ZOCacheElements &elements) override;
    void messageCacheDidChangeCharset(ZOMessageCache &cache, const ZOCacheElements &elements) override;

protected:
    // The root: the store's directory, no cache, no lock use.
    ZOLocalFolder(const std::shared_ptr<ZOLocalStore> &store, const std::shared_ptr<ZFile> &root);
    std::shared_ptr<ZOLocalStore> localStore() const;
    void takeProperty();

private:
    // The existing child folders, in listing order.
    QList<std::shared_ptr<ZOLocalFolder>> childFolders();
    void checkExists();
    void checkOpened();
    void checkClosed();
    static bool createFolderDirectory(const std::shared_ptr<ZOLocalFolder> &folder, bool *made);
    bool renameStep(ZOLocalFolder &target, const ZFolderList &toRename,
                    QList<std::shared_ptr<ZOLocalFolder>> &received);
    // The pieces of one rename step (ZOLocalFolderChanges.cpp).
    void makeRenameTarget(const std::shared_ptr<ZOLocalFolder> &target);
    bool moveMessagesTo(ZOLocalFolder &target);
    bool renameChildren(ZOLocalFolder &target, const ZFolderList &toRename,
                        QList<std::shared_ptr<ZOLocalFolder>> &received);
    void movePlainFilesTo(ZOLocalFolder &target);
    bool removeEmptiedDirectory();
    ZOCacheElements elementsOf(const ZMessageList &messages, bool skipExpunged) const;
    // The message objects of the elements (new ones numbered 0 while closed).
    ZMessageList messagesFor(const ZOCacheElements &elements, bool markExpunged);
    ZMessageList collectExpunged();
    ZMessageList runExpunge(const std::function<void()> &expungeInCache);
    std::optional<ZMessageList> messagesOfElements(const std::optional<ZOCacheElements> &elements);

    QString _fullName;
    std::shared_ptr<ZFile> _directoryFile;
    quint64 _type = 0;
    bool _exists = false;
    std::shared_ptr<ZFolderProperty> _property;
    ZOMessageCache::Ref _cache;
    std::atomic<bool> _beingExpunged{false};
    std::atomic<bool> _cacheEnabled{true};
    mutable std::mutex _lock;
    bool _isOpened = false;                                       // guarded by _lock
    QList<std::shared_ptr<ZOLocalMessage>> _messages;             // guarded by _lock
    QHash<const ZOCacheElement *, ZOLocalMessage *> _messageTable; // guarded by _lock
};
