#pragma once
// The IMAP message commands given an open server folder and message
// objects of it: flags (ZIMAPStoreCommand), copy and move
// (ZIMAPCopyMessagesCommand, ZIMAPMoveMessagesCommand) and delete
// (ZIMAPDeleteMessagesCommand). They work over the connection that owns the
// folder, which their caller holds (the rule actions run them inline on the
// folder they work on): they borrow, connect, open and give back nothing,
// and name no folder to the pool. A server's refusal is worded once
// ("IMAP Protocol Error: ..."); nothing else is converted.
//
// On the thread that uses the folder's store, one run at a time; copyUID
// is read after invoke.

#include <QString>
#include <memory>

#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Ostrel/commands/imap/ZIMAPRoadServices.h"
#include "ZMessage/store/ZFolder.h"

class ZFlags;
class ZIMAPCopyUID;
class ZIMAPFolder;

// What the four share: the folder and the messages, compared for equality.
class ZIMAPFolderMessagesCommand : public ZIMAPAccountCommand {
    Z_OBJECT(ZIMAPFolderMessagesCommand)
public:
    ZIMAPFolderMessagesCommand(std::shared_ptr<ZObject> account, std::shared_ptr<ZIMAPFolder> folder,
                               const ZMessageList &messages);

    const std::shared_ptr<ZIMAPFolder> &folder() const { return _folder; }
    const ZMessageList &messages() const { return _messages; }
    // The same class, account, an equal folder and equal messages.
    bool isEqual(const ZObject &other) const override;

protected:
    // Runs the work; a protocol failure leaves it reworded.
    template <typename Work> void revisingFailures(Work &&work);

    const std::shared_ptr<ZIMAPFolder> _folder;
    const ZMessageList _messages;
};

class ZIMAPStoreCommand : public ZIMAPFolderMessagesCommand {
    Z_OBJECT(ZIMAPStoreCommand)
public:
    // Flags are copied; null: nothing of that kind.
    ZIMAPStoreCommand(std::shared_ptr<ZObject> account, std::shared_ptr<ZIMAPFolder> folder,
                      const ZMessageList &messages, const std::shared_ptr<ZFlags> &flagsToAdd,
                      const std::shared_ptr<ZFlags> &flagsToRemove);

    QString errorTitle() const override;
    bool isEqual(const ZObject &other) const override;

protected:
    // Flags the folder keeps go to the server (removals first); those it
    // does not keep change only the message objects.
    void doInvoke() override;

private:
    const std::shared_ptr<ZFlags> _flagsToAdd;
    const std::shared_ptr<ZFlags> _flagsToRemove;
};

class ZIMAPTransferMessagesCommand : public ZIMAPFolderMessagesCommand, public ZIMAPCopyResults {
    Z_OBJECT(ZIMAPTransferMessagesCommand)
public:
    ZIMAPTransferMessagesCommand(std::shared_ptr<ZObject> account, std::shared_ptr<ZIMAPFolder> folder,
                                 const ZMessageList &messages, const QString &toFolderName);

    // The server's COPYUID answer; null without one.
    std::shared_ptr<ZIMAPCopyUID> copyUID() const override { return _copyUID; }
    // The source folder's: the target's are not known without selecting it.
    std::shared_ptr<ZFlags> permanentFlags() const override;
    QString errorTitle() const override;
    bool isEqual(const ZObject &other) const override;

protected:
    // The copy with one creation of a missing destination; a move then
    // flags the messages \Deleted and expunges exactly them.
    void doInvoke() override;
    virtual bool removesSource() const = 0;

private:
    const QString _toFullName;
    std::shared_ptr<ZIMAPCopyUID> _copyUID;
};

class ZIMAPCopyMessagesCommand : public ZIMAPTransferMessagesCommand {
    Z_OBJECT(ZIMAPCopyMessagesCommand)
public:
    using ZIMAPTransferMessagesCommand::ZIMAPTransferMessagesCommand;

protected:
    bool removesSource() const override { return false; }
};

class ZIMAPMoveMessagesCommand : public ZIMAPTransferMessagesCommand {
    Z_OBJECT(ZIMAPMoveMessagesCommand)
public:
    using ZIMAPTransferMessagesCommand::ZIMAPTransferMessagesCommand;

protected:
    bool removesSource() const override { return true; }
};

class ZIMAPDeleteMessagesCommand : public ZIMAPFolderMessagesCommand {
    Z_OBJECT(ZIMAPDeleteMessagesCommand)
public:
    using ZIMAPFolderMessagesCommand::ZIMAPFolderMessagesCommand;

    QString errorTitle() const override;

protected:
    // \Deleted and an expunge of exactly the messages.
    void doInvoke() override;
};
