#pragma once
// A command maker for the tests of the application's actions and the quit:
// each command made is recorded as "<kind>:<account name>" and is a test
// command of the kind's family whose work does not wait (a test may make it
// wait through onCommand).

#include <QStringList>
#include <functional>
#include <memory>

#include "Ostrel/accountcommands/imap/ZIMAPCheckMailCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPSynchronizeCommand.h"
#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/app/ZAccountCommandFactory.h"
#include "Ostrel/app/ZProgressPanel.h"
#include "ZTestCommands.h"

class ZRecordingCommandFactory : public ZAccountCommandFactory {
public:
    QStringList made;
    // Called with each command's work before the command is handed out.
    std::function<void(const QString &kind, ZTcWork &work)> onCommand;

    std::shared_ptr<ZCommand> sendMessagesCommand(const std::shared_ptr<ZMailAccount> &account,
                                                  const QList<std::shared_ptr<ZMessage>> &messages) override
    {
        return make<ZOSendMessagesCommand>(QStringLiteral("send%1").arg(messages.size()), account);
    }
    std::shared_ptr<ZCommand> sendQueuedMessagesCommand(const std::shared_ptr<ZMailAccount> &account) override
    {
        return make<ZOSendMessagesCommand>(QStringLiteral("sendQueued"), account);
    }
    std::shared_ptr<ZCommand> checkMailCommand(const std::shared_ptr<ZMailAccount> &account) override
    {
        if (account->isIMAPAccount())
            return make<ZIMAPCheckMailCommand>(QStringLiteral("check"), account);
        return make<ZPOP3CheckMailCommand>(QStringLiteral("check"), account);
    }
    std::shared_ptr<ZCommand> synchronizeCommand(const std::shared_ptr<ZMailAccount> &account) override
    {
        return make<ZIMAPSynchronizeCommand>(QStringLiteral("synchronize"), account);
    }
    std::shared_ptr<ZCommand> updateRemoteCommand(const std::shared_ptr<ZMailAccount> &account) override
    {
        return make<ZPOP3AccountCommand>(QStringLiteral("updateRemote"), account);
    }
    std::shared_ptr<ZCommand> emptyTrashCommand(const std::shared_ptr<ZAccount> &account) override
    {
        return make<ZAccountCommand>(QStringLiteral("emptyTrash"), account);
    }

private:
    template <typename Family>
    std::shared_ptr<ZCommand> make(const QString &kind, const std::shared_ptr<ZAccount> &account)
    {
        made << kind + QLatin1Char(':') + account->name();
        auto command = zTcCommand<Family>(std::static_pointer_cast<ZObject>(account));
        command->work.setBlocks(false);
        if (onCommand)
            onCommand(kind, command->work);
        return command;
    }
};

// Removes the shared progress panel's rows: they hold their jobs, the
// commands and so the accounts, which must go with the test.
inline void zRemoveProgressRows()
{
    ZProgressPanel *panel = ZProgressPanel::sharedProgressPanel();
    for (ZProgressViewItem *item : panel->items())
        panel->removeItem(item);
}
