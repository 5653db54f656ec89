#pragma once
// ZIMAPCheckMailCommand: the mail check of an IMAP account. It takes the
// account online for its thread (replaying the offline log first when the
// account was offline), updates the Inbox (junk test, incoming rules, the
// new-mail notice) and then, when the account checks all folders
// ("CheckInAllFolders"), every other mirror folder below the server path
// prefix whose STATUS differs from the mirror's. A folder the server no
// longer has is cleaned up in the mirror instead of failing; an abort
// stops the walk between folders. Job admission reads its family's bit.

#include "Ostrel/commands/base/ZCommandFamilies.h"

class ZIMAPCheckMailCommand : public ZIMAPAccountCommand {
    Z_OBJECT(ZIMAPCheckMailCommand)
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
