#pragma once
// ZPOP3Folder: a folder of a POP3 maildrop. The root (empty name) holds the
// one folder "INBOX", which holds the messages. Opening INBOX reads STAT,
// LIST and UIDL (each at most once per open) and makes one message per LIST
// entry; headers come with TOP n 0 and whole messages with RETR when asked
// for; expunging sends DELE, and the server removes those messages when the
// store closes with QUIT. Flags live only in memory. Used by the store's
// one job thread; nothing here takes a lock.

#include <QByteArray>
#include <QList>
#include <memory>
#include <optional>

#include "ZMessage/store/ZFolder.h"
#include "ZPOP/protocol/ZPOP3Infos.h"

class ZException;
class ZPOP3Message;
class ZPOP3Store;
using ZPOP3MessageList = QList<std::shared_ptr<ZPOP3Message>>;

class ZPOP3Folder : public ZFolder {
    Z_OBJECT(ZPOP3Folder)
public:
    static constexpr quint64 Inbox = 1; // holds messages
    static constexpr quint64 Root = 2;  // holds folders

    ZPOP3Folder(const std::shared_ptr<ZPOP3Store> &store, quint64 type);
    ~ZPOP3Folder() override;
    static std::shared_ptr<ZPOP3Folder> folderWithStore(const std::shared_ptr<ZPOP3Store> &store,
                                                        quint64 type);

    QString name() const override;
    QString fullName() const override;
    bool exists() override { return true; }
    bool isOpened() override { return _isOpened; }
    quint64 type() override { return _type; }
    std::shared_ptr<ZFlags> permanentFlags() override;
    QString separator() const override { return QString(); }
    void setSubscribed(bool) override {}

    std::shared_ptr<ZFolder> parentFolder() override;
    std::shared_ptr<ZFolder> folderForName(const QString &name) override;
    ZFolderList foldersWithPattern(const QString &pattern) override;

    void openWithMode(qint64 mode) override;
    void close(bool expunge) override;
    bool createWithType(quint64 type) override;
    bool deleteFolder(bool recursive) override;
    bool renameTo(const std::shared_ptr<ZFolder> &folder) override;
    void appendMessages(const ZMessageList &messages) override;

    qint64 messageCount() override;
    qint64 newMessageCount() override { return -1; }
    qint64 unreadMessageCount() override { return -1; }
    qint64 draftMessageCount() override { return -1; }
    bool hasNewMessages() override { return newMessageCount() > 0; }

    // The cached STAT, LIST and UIDL answers (LIST and UIDL empty without
    // asking when the maildrop holds no message).
    std::shared_ptr<ZPOP3MailboxInfo> mailboxInfo();
    ZPOP3ListInfoList listInfos();
    ZPOP3UIDInfoList UIDInfos();

    ZMessageList messages() override;
    std::shared_ptr<ZMessage> messageWithMessageNumber(qint64 number) override;
    // The message with the UID, searched from the position of the number.
    std::shared_ptr<ZPOP3Message> messageWithUID(const QString &UID, qint64 number);
    // TOP n 0; a refusal ("-ERR") passes as it is and leaves the folder open.
    QByteArray headerDataWithMessageNumber(qint64 number);
    // RETR. A refusal ("-ERR") raises ZMessageRemovedException (the
    // server's text in the reason) and leaves the folder open.
    QByteArray messageDataWithMessageNumber(qint64 number);

    ZMessageList expunge() override;
    ZMessageList expungeMessages(const ZMessageList &messages) override;

private:
    std::shared_ptr<ZPOP3Store> pop3Store() const;
    void checkOpened() const;
    void checkExpungeAllowed() const;
    void cleanUp();
    // Closes (unless opening) and converts a failure of a server command.
    [[noreturn]] void raiseFailure(const ZException &e, bool duringOpen);
    template <typename Command> auto runFolderCommand(Command &&command);
    void buildMessages(qint64 count, const ZPOP3ListInfoList *knownList);
    QString UIDForMessageNumber(qint64 number, qsizetype position);
    // The array index of the entry to search from for a number, then the
    // order: down to 1, then up past the start.
    template <typename Match> qsizetype searchFrom(qint64 number, Match &&match) const;
    // DELE for the message, marked expunged and taken out of the array.
    void deleteMessageAt(qsizetype index, ZMessageList &removed);
    void notifyRemoved(const ZMessageList &removed);

    quint64 _type;
    bool _isOpened = false;
    std::shared_ptr<ZPOP3MailboxInfo> _mailboxInfo;
    std::optional<ZPOP3ListInfoList> _listInfos;
    std::optional<ZPOP3UIDInfoList> _UIDInfos;
    bool _UIDLRefused = false;
    // Index 0 is a null placeholder, so message n usually sits at index n.
    std::optional<ZPOP3MessageList> _messages;
    bool _doExpungeNotification = true;
};
