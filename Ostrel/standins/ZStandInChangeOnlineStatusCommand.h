#pragma once
// ZStandInChangeOnlineStatusCommand: stands in for the account command that
// changes an IMAP account's online status until the account commands land;
// the program's wiring installs commandWithAccount as ZIMAPAccount's
// online-status command maker. Status 0 or 1: when it differs from the
// stored switch, the command takes the exclusive online-status lock, waits
// (as the whole account, "/") until no other command holds a store, stores
// the switch, empties the pool when going offline and saves the accounts on
// the main thread. Status -1: the calling thread holds the account online.
// There is no offline command cache to replay yet: going online only stores
// the switch. Runs on its job thread (or inline).

#include "Ostrel/commands/base/ZCommandFamilies.h"

class ZIMAPAccount;

class ZStandInChangeOnlineStatusCommand : public ZIMAPAccountCommand {
    Z_OBJECT(ZStandInChangeOnlineStatusCommand)
public:
    ZStandInChangeOnlineStatusCommand(std::shared_ptr<ZObject> account, qint64 status);

    // A ZIMAPAccount::OnlineStatusCommandMaker.
    static std::shared_ptr<ZObject> commandWithAccount(const std::shared_ptr<ZIMAPAccount> &account, qint64 status);

    qint64 status() const { return _status; }
    // "/": the whole account.
    QString folderNameToSelect() const override;

protected:
    void doInvoke() override;

private:
    const qint64 _status;
};
