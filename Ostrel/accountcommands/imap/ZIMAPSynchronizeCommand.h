#pragma once
// ZIMAPSynchronizeCommand: synchronizes a whole IMAP account: online for
// its thread (the offline log replayed first when it was offline), the
// folder tree below the server path prefix matched to the server's, then
// the Inbox and every other folder brought up to date with their bodies
// kept. A folder the server no longer has is passed over (the Inbox's is
// cleaned up). The account's last synchronization date becomes the
// command's start whenever it got a store, also when it failed. While one
// waits or runs, job admission refuses every other command of its account.

#include "Ostrel/commands/base/ZCommandFamilies.h"

class ZIMAPSynchronizeCommand : public ZIMAPAccountCommand {
    Z_OBJECT(ZIMAPSynchronizeCommand)
public:
    using ZIMAPAccountCommand::ZIMAPAccountCommand;

    QString errorTitle() const override;
    // "/": the whole account.
    QString folderNameToSelect() const override { return QStringLiteral("/"); }
    // The IMAP account commands' scope and its family's bit.
    ZCommandScope commandScope() const override;

protected:
    void doInvoke() override;
};
