#pragma once
// ZOAccountCommandFactory: the account commands' maker for the
// application's actions (ZAccountCommandFactory). It makes the IMAP
// folder-list update (ZIMAPUpdateSubfoldersCommand); the other commands
// are made by a subclass until they land.
//
// Main thread only.

#include "Ostrel/app/ZAccountCommandFactory.h"

class ZOAccountCommandFactory : public ZAccountCommandFactory {
public:
    std::shared_ptr<ZCommand> updateSubfoldersCommand(const std::shared_ptr<ZIMAPAccount> &account,
                                                      const QString &folderName) override;
};
