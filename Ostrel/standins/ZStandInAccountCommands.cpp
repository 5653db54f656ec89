#include "Ostrel/standins/ZStandInAccountCommands.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/runtime/ZClass.h"

namespace {

void reportNotAvailable(ZCommand &command)
{
    command.notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Not available in this version."));
}

} // namespace

Z_DEFINE_CLASS(ZStandInSendMessagesCommand, ZOSendMessagesCommand, 0) {}
Z_DEFINE_CLASS(ZStandInPOP3CheckMailCommand, ZPOP3CheckMailCommand, 0) {}
Z_DEFINE_CLASS(ZStandInUpdateRemoteCommand, ZPOP3AccountCommand, 0) {}
Z_DEFINE_CLASS(ZStandInEmptyTrashCommand, ZAccountCommand, 0) {}

void ZStandInSendMessagesCommand::doInvoke() { reportNotAvailable(*this); }
void ZStandInPOP3CheckMailCommand::doInvoke() { reportNotAvailable(*this); }
void ZStandInUpdateRemoteCommand::doInvoke() { reportNotAvailable(*this); }
void ZStandInEmptyTrashCommand::doInvoke() { reportNotAvailable(*this); }

std::shared_ptr<ZCommand> ZStandInAccountCommandFactory::sendMessagesCommand(
    const std::shared_ptr<ZMailAccount> &account, const QList<std::shared_ptr<ZMessage>> &)
{
    return std::make_shared<ZStandInSendMessagesCommand>(account);
}

std::shared_ptr<ZCommand> ZStandInAccountCommandFactory::sendQueuedMessagesCommand(
    const std::shared_ptr<ZMailAccount> &account)
{
    return std::make_shared<ZStandInSendMessagesCommand>(account);
}

std::shared_ptr<ZCommand> ZStandInAccountCommandFactory::checkMailCommand(const std::shared_ptr<ZMailAccount> &account)
{
    if (account->isIMAPAccount())
        return ZOAccountCommandFactory::checkMailCommand(account);
    return std::make_shared<ZStandInPOP3CheckMailCommand>(account);
}

std::shared_ptr<ZCommand> ZStandInAccountCommandFactory::updateRemoteCommand(const std::shared_ptr<ZMailAccount> &account)
{
    return std::make_shared<ZStandInUpdateRemoteCommand>(account);
}

std::shared_ptr<ZCommand> ZStandInAccountCommandFactory::emptyTrashCommand(const std::shared_ptr<ZAccount> &account)
{
    return std::make_shared<ZStandInEmptyTrashCommand>(account);
}

