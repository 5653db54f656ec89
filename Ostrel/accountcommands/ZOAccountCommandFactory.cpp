#include "Ostrel/accountcommands/ZOAccountCommandFactory.h"

#include "Ostrel/accountcommands/imap/ZIMAPUpdateSubfoldersCommand.h"
#include "Ostrel/accounts/ZIMAPAccount.h"

std::shared_ptr<ZCommand> ZOAccountCommandFactory::updateSubfoldersCommand(const std::shared_ptr<ZIMAPAccount> &account,
                                                                          const QString &folderName)
{
    if (!account)
        return nullptr;
    return std::make_shared<ZIMAPUpdateSubfoldersCommand>(std::static_pointer_cast<ZObject>(account), folderName);
}
