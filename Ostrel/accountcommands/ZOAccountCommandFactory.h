#pragma once
// ZOAccountCommandFactory: the account commands' maker for the
// application's actions (ZAccountCommandFactory). It makes the IMAP
// folder-list update (ZIMAPUpdateSubfoldersCommand), the IMAP mail check
// (ZIMAPCheckMailCommand) and the synchronization (ZIMAPSynchronizeCommand);
// the other commands (and the check of other accounts) are made by a
// subclass until they land.
//
// Main thread only.

#include "Ostrel/app/ZAccountCommandFactory.h"

class ZOAccountCommandFactory : public ZAccountCommandFactory {
public:
    std::shared_ptr<ZCommand> updateSubfoldersCommand(const std::shared_ptr<ZIMAPAccount> &account,
                                                      const QString &folderName) override;
    // An IMAP account's check; null for any other account.
    std::shared_ptr<ZCommand> checkMailCommand(const std::shared_ptr<ZMailAccount> &account) override;
    // Null for an account that is not an IMAP account.
    std::shared_ptr<ZCommand> synchronizeCommand(const std::shared_ptr<ZMailAccount> &account) override;
};
