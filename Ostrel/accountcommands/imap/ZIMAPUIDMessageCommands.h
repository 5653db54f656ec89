#pragma once
// The IMAP message commands that name their messages by UID in a folder
// named by its mirror name: flags (ZIMAPUIDStoreCommand), copy and move
// (ZIMAPCopyUIDMessagesCommand, ZIMAPMoveUIDMessagesCommand) and delete
// (ZIMAPDeleteUIDMessagesCommand). Each borrows a connection from the
// account's pool and works in the frame of ZIMAPCommandFrame with the
// UIDVALIDITY guard: a folder the server renumbered since the mirror was
// made fails with "UIDVALIDITY mismatch" before any message is touched. A
// null UID set addresses every message of the folder. They change the
// server only; the caller mirrors the change (ZIMAPRoad).
//
// ZIMAPCopyToFolderCreatingIt is the copy with one retry that both message
// command families use: a destination the server reports missing
// (TRYCREATE) is created, subscribed and copied to once more; still
// missing, the copy fails with "Cannot create the folder with the name
// "<name>"." and never loops.
//
// On the command's job thread (or inline on its caller's), one run at a
// time. Results are read after invoke, also after a failure.

#include <QString>
#include <memory>

#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Ostrel/commands/imap/ZIMAPRoadServices.h"
#include "ZMessage/store/ZFolder.h"

class ZFlags;
class ZIMAPCopyUID;
class ZIMAPFolder;
class ZSequenceSet;

// Copies the messages of source to the server folder of the mirror name
// toFullName (on source's connection); answers the COPYUID answer, null
// without one. operation names the caller in log lines.
std::shared_ptr<ZIMAPCopyUID> ZIMAPCopyToFolderCreatingIt(ZIMAPAccountCommand &command, ZIMAPFolder &source,
                                                         const ZMessageList &messages, const QString &toFullName,
                                                         const QString &operation);
// The same for the messages of a UID set, copied by UID.
std::shared_ptr<ZIMAPCopyUID> ZIMAPCopyUIDsToFolderCreatingIt(ZIMAPAccountCommand &command, ZIMAPFolder &source,
                                                             const ZSequenceSet &UIDs, const QString &toFullName,
                                                             const QString &operation);

// Creates the server folder (holding messages) and subscribes to it; a
// refused subscription is only logged. A refused creation raises
// NSGenericException with the server's text ("IMAP Protocol Error: ..."),
// or "Cannot create the folder with the name "<shownName>"." without one.
void ZIMAPCreateFolderForMessages(ZIMAPFolder &folder, const QString &shownName, const QString &operation);

class ZIMAPUIDStoreCommand : public ZIMAPAccountCommand {
    Z_OBJECT(ZIMAPUIDStoreCommand)
public:
    // Sets and flags are copied; null flags: nothing of that kind.
    ZIMAPUIDStoreCommand(std::shared_ptr<ZObject> account, const QString &folderName,
                         const std::shared_ptr<const ZSequenceSet> &UIDs, const std::shared_ptr<ZFlags> &flagsToAdd,
                         const std::shared_ptr<ZFlags> &flagsToRemove);

    QString folderNameToSelect() const override { return _fullName; }
    QString errorTitle() const override;
    bool isEqual(const ZObject &other) const override;

protected:
    // Only the flags the folder keeps go to the server (removals first);
    // with none to send, nothing is sent.
    void doInvoke() override;

private:
    const QString _fullName;
    const std::shared_ptr<ZSequenceSet> _UIDSet;
    const std::shared_ptr<ZFlags> _flagsToAdd;
    const std::shared_ptr<ZFlags> _flagsToRemove;
};

// What copy and move share; not a command of its own.
class ZIMAPUIDTransferCommand : public ZIMAPAccountCommand, public ZIMAPCopyResults {
    Z_OBJECT(ZIMAPUIDTransferCommand)
public:
    ZIMAPUIDTransferCommand(std::shared_ptr<ZObject> account, const QString &folderName,
                            const std::shared_ptr<const ZSequenceSet> &UIDs, const QString &toFolderName);

    // The source folder's permanent flags once selected.
    std::shared_ptr<ZFlags> permanentFlags() const override { return _permanentFlags; }
    std::shared_ptr<ZIMAPCopyUID> copyUID() const override { return _copyUID; }
    QString folderNameToSelect() const override { return _fullName; }
    QString errorTitle() const override;
    // The same class (a move is never a copy's duplicate), account, names
    // and set.
    bool isEqual(const ZObject &other) const override;

protected:
    void doInvoke() override;
    virtual bool removesSource() const = 0;

private:
    const QString _fullName;
    const std::shared_ptr<ZSequenceSet> _UIDSet;
    const QString _toFullName;
    std::shared_ptr<ZFlags> _permanentFlags;
    std::shared_ptr<ZIMAPCopyUID> _copyUID;
};

class ZIMAPCopyUIDMessagesCommand : public ZIMAPUIDTransferCommand {
    Z_OBJECT(ZIMAPCopyUIDMessagesCommand)
public:
    using ZIMAPUIDTransferCommand::ZIMAPUIDTransferCommand;

protected:
    bool removesSource() const override { return false; }
};

// A copy, then the copied messages flagged \Deleted and expunged (only
// those); a failed copy leaves the source untouched.
class ZIMAPMoveUIDMessagesCommand : public ZIMAPUIDTransferCommand {
    Z_OBJECT(ZIMAPMoveUIDMessagesCommand)
public:
    using ZIMAPUIDTransferCommand::ZIMAPUIDTransferCommand;

protected:
    bool removesSource() const override { return true; }
};

class ZIMAPDeleteUIDMessagesCommand : public ZIMAPAccountCommand {
    Z_OBJECT(ZIMAPDeleteUIDMessagesCommand)
public:
    ZIMAPDeleteUIDMessagesCommand(std::shared_ptr<ZObject> account, const QString &folderName,
                                  const std::shared_ptr<const ZSequenceSet> &UIDs);

    QString folderNameToSelect() const override { return _fullName; }
    QString errorTitle() const override;
    bool isEqual(const ZObject &other) const override;

protected:
    // \Deleted and an expunge of exactly those messages.
    void doInvoke() override;

private:
    const QString _fullName;
    const std::shared_ptr<ZSequenceSet> _UIDSet;
};
