/*
 * Supplies the account command for emptying the Trash; invoking it only posts a localized status
 * text saying the operation is not available, and no message is touched.
 */
#include "Ostrel/standins/ZStandInAccountCommands.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZStandInEmptyTrashCommand, ZAccountCommand, 0) {}

void ZStandInEmptyTrashCommand::doInvoke()
{
    notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Not available in this version."));
}

std::shared_ptr<ZCommand> ZStandInAccountCommandFactory::emptyTrashCommand(const std::shared_ptr<ZAccount> &account)
{
    return std::make_shared<ZStandInEmptyTrashCommand>(account);
}
