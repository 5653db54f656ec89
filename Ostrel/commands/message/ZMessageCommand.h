#pragma once
// ZMessageCommand: the base of the commands that work on messages the user
// chose (flags, labels, junk, charset, copy, move, delete). It keeps the
// messages (in the caller's order) and the folders they were chosen from,
// opens those folders for its life when they were closed, cuts the
// messages into runs of one folder, maps a message's folder to the
// command's own folder object, and downloads bodies an IMAP mirror has not
// got yet; its abort cancels such a download.
//
// Made on the poster's thread (the folders are opened there), run on one job
// thread, aborted from any. The message and folder lists never change after
// construction; the body download keeps its own lock. Owned through
// std::shared_ptr.

#include <QList>

#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/commands/message/ZMessageBodyDownload.h"
#include "ZMessage/store/ZFolder.h"

class ZAccount;
class ZException;
class ZIMAPAccount;

class ZMessageCommand : public ZCommand {
    Z_OBJECT(ZMessageCommand)
public:
    // Opens each closed folder that holds messages read-write; raises when
    // one cannot be opened (those opened before are closed again).
    ZMessageCommand(const ZMessageList &messages, const ZFolderList &folders);
    // Closes, without expunging, every folder of the list that is open now
    // when the constructor opened any (failures logged).
    ~ZMessageCommand() override;

    const ZMessageList &messages() const { return _messages; }
    const ZFolderList &folders() const { return _folders; }

    // Also cancels the body download in progress.
    void abort() override;
    // Same object; or one of this class or a subclass (asked of the other)
    // whose messages are equal one by one, in order.
    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;

    // The messages in runs of consecutive messages of the same or an equal
    // folder, in list order.
    QList<ZMessageList> messageChunks() const;
    // The command's folder equal to the given one; null for null or none.
    std::shared_ptr<ZFolder> folderForFolder(const std::shared_ptr<ZFolder> &folder) const;
    // Downloads the bodies not on disk yet, in order. Raises
    // NSGenericException "Some messages have not been downloaded ..." for
    // the first one whose account is offline.
    void loadMessages(const ZMessageList &messages);

    // What the subclasses ask of a run's folder: its account (null without
    // one) and as an IMAP account (null for any other kind).
    static std::shared_ptr<ZAccount> accountOfFolder(const std::shared_ptr<ZFolder> &folder);
    static std::shared_ptr<ZIMAPAccount> IMAPAccountOfFolder(const std::shared_ptr<ZFolder> &folder);
    // The folder's name as its account shows it.
    static QString displayNameOf(const std::shared_ptr<ZFolder> &folder);

private:
    ZMessageList _messages;
    ZFolderList _folders;
    ZFolderList _cachedFolders;
    ZMessageBodyDownload _download;
    bool _closeFoldersOnDealloc = false;
};
