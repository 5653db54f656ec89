#pragma once
// ZIMAPChangeOnlineStatusCommand: takes an IMAP account offline (0),
// online (1), or online for the worker threads until the thread that runs
// it ends (-1). A change of state takes the account's online-status lock
// first (waiting until no road operation holds the status fixed); every
// run borrows the store for the whole account ("/", so no other command of
// the account works meanwhile). Going online replays the offline log over
// that store on this thread, under the lock; going offline empties the
// pool. Lock and store are given back on every way out, a failure of the
// pool included. The account's setOnline on the main thread posts it as a
// job (the wiring installs commandWithAccount as the account's maker).

#include "Ostrel/commands/base/ZCommandFamilies.h"

class ZIMAPChangeOnlineStatusCommand : public ZIMAPAccountCommand {
    Z_OBJECT(ZIMAPChangeOnlineStatusCommand)
public:
    ZIMAPChangeOnlineStatusCommand(std::shared_ptr<ZObject> account, qint64 status);

    // A ZIMAPAccount::OnlineStatusCommandMaker.
    static std::shared_ptr<ZObject> commandWithAccount(const std::shared_ptr<ZIMAPAccount> &account, qint64 status);

    qint64 status() const { return _status; }
    QString errorTitle() const override;
    // "/": the whole account.
    QString folderNameToSelect() const override { return QStringLiteral("/"); }
    // The account commands' equality and the same status.
    bool isEqual(const ZObject &other) const override;

protected:
    void doInvoke() override;

private:
    const qint64 _status;
};
