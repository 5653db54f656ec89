#pragma once
// ZFolder: the abstract mail folder of a store: a named place in the store's
// hierarchy that holds messages, subfolders or both. The base fixes the
// operations every store's folder has, implements those that follow from the
// others (counts, message lists, local search, flag changes per message,
// copying by appending, hierarchy tests on full names), keeps the folder in
// its store's registry, and posts the four families of folder notifications
// (ZFolderNames.h).
//
// Used on the thread of the command that uses it; observers may be added
// and removed on any thread. The store is a weak back reference: null when
// the folder was made without one or after the store is gone.

#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "Platform/runtime/ZObject.h"
#include "ZMessage/store/ZFolderNames.h"

class ZFetchProfile;
class ZFlags;
class ZFolderProperty;
class ZFolderRegistry;
class ZMessage;
class ZSearchTerm;
class ZStore;

using ZMessageList = QList<std::shared_ptr<ZMessage>>;
using ZFolderList = QList<std::shared_ptr<ZFolder>>;

class ZFolder : public ZObject {
    Z_OBJECT(ZFolder)
public:
    // Type bits.
    static constexpr quint64 HoldsMessages = 1;
    static constexpr quint64 HoldsFolders = 2;
    // Open modes.
    static constexpr qint64 Closed = -1;
    static constexpr qint64 ReadOnly = 0;
    static constexpr qint64 ReadWrite = 1;

    // Registers with the store; when the store refuses, the folder has none.
    explicit ZFolder(const std::shared_ptr<ZStore> &store = nullptr);
    ~ZFolder() override;
    // A fresh folder object for the same full name from the folder's store;
    // null without a store.
    static std::shared_ptr<ZFolder> folderWithFolder(const ZFolder &folder);

    std::shared_ptr<ZStore> store() const;
    // Only the store's teardown calls this.
    void clearStore() { _storeCleared.store(true); }

    // Abstract: the last component of the full name, and the full name.
    virtual QString name() const;
    virtual QString fullName() const;
    // The folder's property file; null here.
    virtual std::shared_ptr<ZFolderProperty> property();
    virtual bool exists();
    virtual bool isOpened();
    qint64 mode() const { return _mode; }
    virtual quint64 type();
    virtual std::shared_ptr<ZFlags> permanentFlags();
    // The hierarchy separator; null when the store has none.
    virtual QString separator() const;
    virtual bool isSubscribed() { return true; }
    virtual void setSubscribed(bool subscribed);

    // Abstract. Open posts ZFolderDidOpenNotification, close
    // ZFolderDidCloseNotification; create, delete and rename post the folder
    // family on success.
    virtual void openWithMode(qint64 mode);
    virtual void close(bool expunge);
    virtual bool createWithType(quint64 type);
    virtual bool deleteFolder(bool recursive);
    virtual bool renameTo(const std::shared_ptr<ZFolder> &folder);

    virtual std::shared_ptr<ZFolder> parentFolder();
    // A subfolder object by relative name.
    virtual std::shared_ptr<ZFolder> folderForName(const QString &name);
    // "%" matches a run without the separator, "*" any run.
    virtual ZFolderList foldersWithPattern(const QString &pattern);
    ZFolderList folders() { return foldersWithPattern(QStringLiteral("%")); }
    ZFolderList subscribedFolders() { return subscribedFoldersWithPattern(QStringLiteral("%")); }
    virtual ZFolderList subscribedFoldersWithPattern(const QString &pattern);

    // Full names compared exactly. Folders of different stores are never
    // related; the root (empty full name) contains every folder.
    bool isDescendantOfFolder(const ZFolder &other) const;
    // The other folder's name relative to this one; null when it is not below.
    QString relativeNameToFolder(const ZFolder &other) const;

    virtual bool hasNewMessages();
    virtual qint64 messageCount();
    // -1 for a closed folder. Removed messages are not counted. Stores
    // that know better (a server's counts, none at all) override them.
    virtual qint64 newMessageCount();
    virtual qint64 unreadMessageCount();
    virtual qint64 draftMessageCount();
    // Messages 1 to messageCount in order, skipping numbers without one;
    // stores whose numbers have gaps override it.
    virtual ZMessageList messages();
    // 1-based. Abstract.
    virtual std::shared_ptr<ZMessage> messageWithMessageNumber(qint64 number);
    // Abstract. Remove the deleted messages, renumber the rest from 1, post
    // ZFolderDidRemoveMessagesNotification and return the removed ones.
    virtual ZMessageList expunge();
    virtual ZMessageList expungeMessages(const ZMessageList &messages);

    // Local search over messages(); the IMAP folder searches on the server.
    virtual ZMessageList messagesMatchingSearchTerm(const std::shared_ptr<ZSearchTerm> &term);
    // The messages the term matches, in list order; none for a null term.
    ZMessageList messagesMatchingSearchTerm(const std::shared_ptr<ZSearchTerm> &term,
                                            const ZMessageList &messages);

    // Here each message changes its own flags; stores that keep flags for
    // the whole folder (a server, a file, an index) override them to change
    // the list at once and post one ZFolderDidChangeFlagsNotification.
    using FlagOperation = std::function<void(ZMessage &, const std::shared_ptr<ZFlags> &)>;
    virtual void setFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages);
    // Do nothing for null or empty flags.
    virtual void addFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages);
    virtual void removeFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages);
    // Applies the operation to each message not expunged, in order; a
    // message removed meanwhile is skipped.
    void setFlagsUsing(const std::shared_ptr<ZFlags> &flags, const FlagOperation &operation,
                       const ZMessageList &messages);
    virtual void setCorrectedCharset(const QString &charset, const ZMessageList &messages);

    // Abstract: appends copies and posts ZFolderDidAddMessagesNotification.
    virtual void appendMessages(const ZMessageList &messages);
    // Appends to the destination. Raises NSInvalidArgumentException for a
    // null destination and ZFolderNotFoundException when it does not exist.
    virtual void copyMessages(const ZMessageList &messages,
                              const std::shared_ptr<ZFolder> &destination);
    // Nothing here; the IMAP folder prefetches.
    virtual void fetchItemsInProfile(const ZFetchProfile &profile, const ZMessageList &messages);

    // Each registers the observer for the callbacks of the family it
    // implements (null ignored); each remove drops every name of the family.
    void addConnectionObserver(const std::shared_ptr<ZObject> &observer);
    void removeConnectionObserver(const ZObject *observer);
    void addFolderObserver(const std::shared_ptr<ZObject> &observer);
    void removeFolderObserver(const ZObject *observer);
    void addMessageCountObserver(const std::shared_ptr<ZObject> &observer);
    void removeMessageCountObserver(const ZObject *observer);
    void addMessageChangedObserver(const std::shared_ptr<ZObject> &observer);
    void removeMessageChangedObserver(const ZObject *observer);

protected:
    void setMode(qint64 mode) { _mode = mode; }

    void notifyConnectionObserversOfName(const QString &name);
    // Posted on the folder, then (create, delete, rename) on its store.
    void notifyFolderObserversOfName(const QString &name,
                                     const std::shared_ptr<ZFolder> &newFolder = nullptr);
    // "ZMessages" only when the list is not empty.
    void notifyMessageCountObserversOfName(const QString &name, const ZMessageList &messages = {});
    void notifyMessageChangedObserversOfName(const QString &name,
                                             const ZMessageList &messages = {});

private:
    qint64 countMessages(quint32 flag, bool present);

    std::weak_ptr<ZStore> _store;
    std::atomic<bool> _storeCleared{false}; // set by the store's teardown, any thread
    qint64 _mode = Closed;
    std::shared_ptr<ZFolderRegistry> _registry; // the store's, shared with it
};
