#pragma once
// ZLocalFolder: one folder of a local store: a "Folder N" directory with its
// FolderInfo.plist and, when it holds messages, its "Message" directory
// served by the shared ZMessageIndex. Folder objects are made anew on every
// lookup; all objects of one directory share one index, so one list of
// messages, flags and counts, and each turns the index's callbacks into its
// own folder notifications.
//
// Any thread: _lock guards _isOpened, _messages and _messageMap; it is
// taken inside index callbacks and never held while calling the index
// (except while the list is first built at open), nor while notifying.

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

#include "ZLocal/index/ZMessageIndex.h"
#include "ZMessage/store/ZFolder.h"

class ZFile;
class ZFolderProperty;
class ZLocalMessage;
class ZLocalStore;

class ZLocalFolder : public ZFolder, public ZMessageIndexObserver {
    Z_OBJECT(ZLocalFolder)
public:
    // Use folderWithStore: the folder must join its index once owned.
    ZLocalFolder(const std::shared_ptr<ZLocalStore> &store, const QString &fullName,
                 const std::shared_ptr<ZFile> &directoryFile);
    ~ZLocalFolder() override;
    // Takes the directory's FolderInfo.plist and its index (which may raise
    // when a message file cannot be read while the index repairs).
    static std::shared_ptr<ZLocalFolder> folderWithStore(const std::shared_ptr<ZLocalStore> &store,
                                                         const QString &fullName,
                                                         const std::shared_ptr<ZFile> &directoryFile);

    QString name() const override;
    QString fullName() const override { return _fullName; }
    const std::shared_ptr<ZFile> &directoryFile() const { return _directoryFile; }
    std::shared_ptr<ZFolderProperty> property() override { return _property; }
    const ZMessageIndex::Ref &messageIndex() const { return _messageIndex; }
    QString separator() const override { return QStringLiteral("/"); }
    std::shared_ptr<ZFlags> permanentFlags() override;
    void setSubscribed(bool) override {}

    bool exists() override;
    quint64 type() override;
    bool isOpened() override;
    void openWithMode(qint64 mode) override;
    void close(bool expunge) override;
    bool createWithType(quint64 type) override;
    bool deleteFolder(bool recursive) override;
    bool renameTo(const std::shared_ptr<ZFolder> &folder) override;

    std::shared_ptr<ZFolder> parentFolder() override;
    std::shared_ptr<ZFolder> folderForName(const QString &name) override;
    ZFolderList foldersWithPattern(const QString &pattern) override;

    // The counts come from the index, so they answer for a closed folder
    // too; -1 for a folder that holds folders only.
    qint64 messageCount() override;
    qint64 newMessageCount() override;
    qint64 unreadMessageCount() override;
    qint64 draftMessageCount() override;
    bool hasNewMessages() override { return newMessageCount() > 0; }
    // The open folder's list as it stands, in one step.
    ZMessageList messages() override;
    std::shared_ptr<ZMessage> messageWithMessageNumber(qint64 number) override;
    void appendMessages(const ZMessageList &messages) override;
    // The first half of moving this folder's messages to destination (the
    // caller then marks them deleted and expunges them here): a local
    // destination on the same file system takes their files by hard links;
    // any other message is copied as copyMessages does.
    void copyMessagesForMove(const ZMessageList &messages, const std::shared_ptr<ZFolder> &destination);
    ZMessageList expunge() override;
    ZMessageList expungeMessages(const ZMessageList &messages) override;
    void setFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages) override;
    void addFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages) override;
    void removeFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages) override;
    void setCorrectedCharset(const QString &charset, const ZMessageList &messages) override;
    // Not built (a forced rebuild): raises.
    [[noreturn]] void rebuildMessageIndex();

    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;
    QString description() const override { return _fullName.isNull() ? QString("") : _fullName; }

    // Services of ZLocalMessage: each forwards to the index with the
    // message's element.
    QByteArray headerDataWithMessage(const ZLocalMessage &message);
    QByteArray contentWithMessage(const ZLocalMessage &message);
    std::shared_ptr<ZFile> fileWithMessage(const ZLocalMessage &message);
    QString POP3UIDWithMessage(const ZLocalMessage &message);
    qint64 sizeWithMessage(const ZLocalMessage &message);
    QByteArray receivedDateWithMessage(const ZLocalMessage &message);
    std::shared_ptr<ZFlags> flagsOnMessage(const ZLocalMessage &message);
    std::optional<ZHeaderCache> headerCacheWithMessage(const ZLocalMessage &message);
    QByteArray headerCacheFieldWithMessage(const ZLocalMessage &message, ZHeaderCache::Field field);
    QString correctedCharsetWithMessage(const ZLocalMessage &message);

    void messageIndexDidAddElements(ZMessageIndex &index, const ZIndexElements &elements) override;
    void messageIndexDidExpungeElements(ZMessageIndex &index, const ZIndexElements &elements) override;
    void messageIndexDidChangeFlags(ZMessageIndex &index, const ZIndexElements &elements) override;
    void messageIndexDidChangeCharset(ZMessageIndex &index, const ZIndexElements &elements) override;

protected:
    // The root folder: no name, no directory of its own here.
    explicit ZLocalFolder(const std::shared_ptr<ZLocalStore> &store);
    std::shared_ptr<ZLocalStore> localStore() const;
    void setDirectoryFile(const std::shared_ptr<ZFile> &directory) { _directoryFile = directory; }
    void setPropertyObject(const std::shared_ptr<ZFolderProperty> &property) { _property = property; }

private:
    // The existing folders of the subdirectories matching the pattern.
    QList<std::shared_ptr<ZLocalFolder>> childFolders(const QString &pattern);
    void checkExists();
    void checkOpened();
    void checkClosed();
    bool createFolderDirectory(const std::shared_ptr<ZLocalFolder> &folder, bool *made);
    bool moveOnto(ZLocalFolder &destination, const ZFolderList &toMove,
                  QList<std::shared_ptr<ZLocalFolder>> &moved);
    ZIndexElements elementsOf(const ZMessageList &messages, bool skipExpunged) const;
    ZMessageList messagesFor(const ZIndexElements &elements, bool markExpunged);
    ZMessageList collectExpunged();

    QString _fullName;
    std::shared_ptr<ZFile> _directoryFile;
    quint64 _type = 0;
    bool _exists = false;
    std::shared_ptr<ZFolderProperty> _property;
    ZMessageIndex::Ref _messageIndex;
    std::atomic<bool> _beingExpunged{false};
    mutable std::mutex _lock;
    bool _isOpened = false;                                 // guarded by _lock
    QList<std::shared_ptr<ZLocalMessage>> _messages;        // guarded by _lock
    QHash<const ZIndexElement *, ZLocalMessage *> _messageMap; // guarded by _lock
};
