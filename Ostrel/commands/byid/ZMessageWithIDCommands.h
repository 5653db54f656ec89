#pragma once
// The move and delete of messages named by Message-ID, as the composer asks
// for its stored draft: ZMessageMoveWithIDCommand moves the messages of one
// folder that carry the given Message-IDs to another folder,
// ZMessageDeleteWithIDCommand deletes them. Each finds the messages and runs
// the ordinary move or delete command inline for them. Each Message-ID takes
// at most one message (the first in the folder's order, compared without
// regard to case) and one message serves at most one Message-ID. When an
// IMAP folder shows none of them, its mirror is brought up to date from the
// server (online only) and the search runs once more, so a draft the server
// holds but the mirror does not list yet is found. Finding nothing is no
// error.
//
// The folders are the command's own objects (fresh ones from their store);
// the searched folder is opened read-write for the run when it is closed
// and closed again afterwards. Made on the caller's thread, run once on a
// job thread or inline on the caller's; an abort reaches the inline move or
// delete. A by-ID command is the duplicate only of itself, so a second
// posting for the same draft is never refused (the composer would take that
// for a failed move or delete). Owned through std::shared_ptr.

#include <QStringList>

#include "Ostrel/commands/base/ZCommand.h"
#include "ZMessage/store/ZFolder.h"

// What the two share: the Message-IDs, the searched folder, the search with
// its second pass, and the opening and closing of the folder.
class ZMessageWithIDCommand : public ZCommand {
    Z_OBJECT(ZMessageWithIDCommand)
public:
    ZMessageWithIDCommand(const QStringList &messageIDs, const std::shared_ptr<ZFolder> &folder);

    const QStringList &messageIDs() const { return _messageIDs; }
    const std::shared_ptr<ZFolder> &folder() const { return _folder; }

    // The messages of the list carrying the Message-IDs, in the order of the
    // Message-IDs. A message whose Message-ID cannot be read (removed
    // meanwhile) or that has none is passed over.
    static ZMessageList messagesWithIDs(const QStringList &messageIDs, ZMessageList candidates);

protected:
    // Shows the status, finds the messages (a second time after a folder
    // update for an IMAP folder) and hands what it found to the subclass,
    // inside the folder's opening.
    void doInvoke() override;
    virtual void showStatus() = 0;
    // The inline move or delete of the found messages (never empty).
    virtual std::shared_ptr<ZCommand> commandForMessages(const ZMessageList &found) = 0;

private:
    void findAndHandle();

    const QStringList _messageIDs;
    const std::shared_ptr<ZFolder> _folder;
};

class ZMessageMoveWithIDCommand : public ZMessageWithIDCommand {
    Z_OBJECT(ZMessageMoveWithIDCommand)
public:
    ZMessageMoveWithIDCommand(const QStringList &messageIDs, const std::shared_ptr<ZFolder> &folder,
                              const std::shared_ptr<ZFolder> &toFolder);

    const std::shared_ptr<ZFolder> &toFolder() const { return _toFolder; }
    // "Error occurred while moving messages to the folder "%@"." with the
    // destination's shown name.
    QString errorTitle() const override;

protected:
    void showStatus() override;
    std::shared_ptr<ZCommand> commandForMessages(const ZMessageList &found) override;

private:
    const std::shared_ptr<ZFolder> _toFolder;
};

class ZMessageDeleteWithIDCommand : public ZMessageWithIDCommand {
    Z_OBJECT(ZMessageDeleteWithIDCommand)
public:
    ZMessageDeleteWithIDCommand(const QStringList &messageIDs, const std::shared_ptr<ZFolder> &folder,
                                bool deletesImmediately);

    bool deletesImmediately() const { return _deletesImmediately; }
    QString errorTitle() const override;

protected:
    // A searched folder deleted meanwhile ends the delete quietly: there is
    // nothing left to delete.
    void doInvoke() override;
    void showStatus() override;
    std::shared_ptr<ZCommand> commandForMessages(const ZMessageList &found) override;

private:
    const bool _deletesImmediately;
};
