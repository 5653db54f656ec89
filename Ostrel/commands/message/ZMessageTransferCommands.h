#pragma once
// The user's copy, move and delete of messages, within one account and
// between accounts: ZMessageCopyCommand, ZMessageMoveCommand and
// ZMessageDeleteCommand. Each walks its runs of one folder and decides by the
// kinds of the accounts involved: an IMAP account's mirror folders change
// through the IMAP road (server or offline cache), a POP3 or local
// account's folders directly; between accounts where one is IMAP, messages
// go one by one (bodies downloaded first from an IMAP source). A POP3
// account's Remote folder only reserves messages for deletion
// ("DeletionReservation"); a delete in its Trash (or a delete-immediately)
// marks their UIDs deleted from the Trash in the account's UID list.
//
// Made on the poster's thread, run on one job thread; abort tested before
// each run and each message copied one by one, so what is done stays done
// (a move across accounts aborted after its copies keeps the sources).

#include "Ostrel/commands/message/ZMessageCommand.h"

// What copy and move share: the destination, its equality, and the copy of
// one run (which a move across accounts makes before it removes the
// sources).
class ZMessageTransferCommand : public ZMessageCommand {
    Z_OBJECT(ZMessageTransferCommand)
public:
    ZMessageTransferCommand(const ZMessageList &messages, const ZFolderList &folders,
                            std::shared_ptr<ZFolder> toFolder);

    const std::shared_ptr<ZFolder> &toFolder() const { return _toFolder; }
    // The base's test and equal destinations.
    bool isEqual(const ZObject &other) const override;

protected:
    void copyMessages(const ZMessageList &run, const std::shared_ptr<ZFolder> &from,
                      const std::shared_ptr<ZFolder> &to);
    // One by one across accounts; only the first message's append may
    // create an IMAP destination.
    void copyOneByOne(const ZMessageList &run, const std::shared_ptr<ZFolder> &to, bool loadBodies);
    // Each run inside, the abort tested before each; the queued folder
    // updates flushed at the end unless aborted.
    template <typename Work> void forEachRun(const Work &work);

    const std::shared_ptr<ZFolder> _toFolder;
};

class ZMessageCopyCommand : public ZMessageTransferCommand {
    Z_OBJECT(ZMessageCopyCommand)
public:
    using ZMessageTransferCommand::ZMessageTransferCommand;
    QString errorTitle() const override;

protected:
    void doInvoke() override;
};

class ZMessageMoveCommand : public ZMessageTransferCommand {
    Z_OBJECT(ZMessageMoveCommand)
public:
    using ZMessageTransferCommand::ZMessageTransferCommand;
    QString errorTitle() const override;

protected:
    void doInvoke() override;
    void moveMessages(const ZMessageList &run, const std::shared_ptr<ZFolder> &from,
                      const std::shared_ptr<ZFolder> &to);
};

class ZMessageDeleteCommand : public ZMessageCommand {
    Z_OBJECT(ZMessageDeleteCommand)
public:
    ZMessageDeleteCommand(const ZMessageList &messages, const ZFolderList &folders, bool deletesImmediately);

    bool deletesImmediately() const { return _deletesImmediately; }
    QString errorTitle() const override;
    // The base's test and the same "delete immediately" switch: a move to
    // the Trash must not be refused as the duplicate of a delete for good.
    bool isEqual(const ZObject &other) const override;

protected:
    void doInvoke() override;

private:
    void deleteRun(const ZMessageList &run, const std::shared_ptr<ZFolder> &folder);
    const bool _deletesImmediately;
};
