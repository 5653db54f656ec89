#pragma once
// ZMboxFolder: one mbox file as a folder (or, for a folder that holds
// folders, a directory of them). Opening scans the file in pieces and makes
// a message per From line, located by offsets; headers and bodies are read
// from the file when a message asks. While open the folder holds the file
// open with an exclusive advisory lock, so a second opener or appender fails
// at once. Flag changes live in each message's Status header in memory and
// reach the file when it is rewritten: on close after changes, and after an
// expunge, which also moves every remaining message to its place in the new
// file. Appending writes to the end of the file, open or not; it is synced
// before it returns, and one that fails takes its partial message back out.
//
// Used by one thread at a time (an import or export command). Its messages
// refer back to it weakly. Failures: ZMessagingException with the texts of
// the string table "MboxFolder", ZFolderNotFoundException for a missing
// file, NSInternalInconsistencyException for an expunge it cannot do.

#include <QByteArray>
#include <QList>
#include <memory>
#include <optional>

#include "ZMessage/store/ZFolder.h"

class ZException;
class ZFile;
class ZFileHandle;
class ZMboxMessage;
class ZMboxReader;
class ZMboxStore;

class ZMboxFolder : public ZFolder {
    Z_OBJECT(ZMboxFolder)
public:
    // A closed folder of the store (which may be null) over the file, named
    // "INBOX" when inbox is set.
    ZMboxFolder(const std::shared_ptr<ZStore> &store, const QString &path, bool inbox = false);
    ~ZMboxFolder() override;

    const std::shared_ptr<ZFile> &file() const { return _file; }
    bool modified() const { return _modified; }
    void setModified(bool modified) { _modified = modified; }

    QString name() const override;
    QString fullName() const override;
    bool exists() override;
    bool isOpened() override { return _isOpened; }
    quint64 type() override;
    std::shared_ptr<ZFlags> permanentFlags() override;
    QString separator() const override { return QStringLiteral("/"); }
    void setSubscribed(bool subscribed) override;

    void openWithMode(qint64 mode) override;
    void close(bool expunge) override;
    bool createWithType(quint64 type) override;
    bool deleteFolder(bool recursive) override;
    bool renameTo(const std::shared_ptr<ZFolder> &folder) override;

    std::shared_ptr<ZFolder> parentFolder() override;
    std::shared_ptr<ZFolder> folderForName(const QString &name) override;
    // Null pattern counts as "%"; "*" also lists what every subfolder holds.
    ZFolderList foldersWithPattern(const QString &pattern) override;

    // Streaming, for an import of a file of any size: opens the file for
    // reading as openWithMode(ReadOnly) does, but counts its messages in one
    // scan and keeps none of them. nextMessages() then hands them out a
    // window at a time, numbered from the first message at or after
    // resumeOffset (a From line's offset, 0 for the start); the folder holds
    // no reference to them. messageCount() is the file's count;
    // messageWithMessageNumber() answers null meanwhile.
    void openForStreaming(quint64 resumeOffset = 0);
    // Up to count more messages; empty after the last.
    ZMessageList nextMessages(qsizetype count);
    // The 1-based number of the next message nextMessages() hands out.
    qint64 nextStreamedMessageNumber() const { return _streamedNumber + 1; }
    // Where the messages handed out so far end (the next From line), and the
    // file's size when opened for streaming.
    quint64 streamedOffset() const { return _streamedOffset; }
    quint64 streamedFileSize() const { return _streamedFileSize; }

    // -1 while closed.
    qint64 messageCount() override;
    std::shared_ptr<ZMessage> messageWithMessageNumber(qint64 number) override;
    ZMessageList expunge() override;
    ZMessageList expungeMessages(const ZMessageList &messages) override;
    void appendMessages(const ZMessageList &messages) override;

    // The flag changes the messages make through their folder: each message
    // of this kind that is not expunged takes the flags and updates its
    // Status header; one ZFolderDidChangeFlagsNotification for them all.
    void setFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages) override;
    void addFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages) override;
    void removeFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages) override;

    // A message's bytes from the file (see ZMboxReader); empty data while
    // the folder has no file open.
    QByteArray headerDataForMessage(const ZMboxMessage &message);
    QByteArray contentDataForMessage(const ZMboxMessage &message);
    // Every line of a message without empty line.
    QByteArray linesDataForMessage(const ZMboxMessage &message);
    // Its own From line, or one made from its From address and Date header.
    static QByteArray fromLineOfMessage(ZMessage &message);

private:
    enum class Change { Set, Add, Remove };
    void changeFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages, Change change);
    std::shared_ptr<ZMboxFolder> self();
    // Opens the file for updating (else, with a fallback, for reading or
    // writing only) and locks it, opening again while the file that got
    // locked is no longer the one at the path (a rewrite renamed another
    // over it). Null, with errno set, when the file cannot be opened; raises
    // "The lock of the folder cannot be acquired." when another holds it.
    enum class Fallback { None, Reading, Writing };
    std::shared_ptr<ZFileHandle> openLocked(Fallback fallback);
    void releaseHandle();
    void readMessages();
    ZMessageList removeExpunged(const ZMessageList &result);
    // Rewrites the file from the messages and moves them to the new file.
    void synchronizeMessages();
    [[noreturn]] void raiseSaveFailure(const ZException &cause);

    std::shared_ptr<ZFile> _file;
    std::shared_ptr<ZFileHandle> _fileHandle;
    bool _modified = false;
    bool _isInbox = false;
    bool _isOpened = false;
    QList<std::shared_ptr<ZMboxMessage>> _messages;
    bool _doExpungeNotification = true;
    // While streaming: the reader, the file's count, the messages handed out
    // (skipped ones included) and where they end.
    std::unique_ptr<ZMboxReader> _streamReader;
    qint64 _streamedCount = 0;
    qint64 _streamedNumber = 0;
    quint64 _streamedOffset = 0;
    quint64 _streamedFileSize = 0;
};
