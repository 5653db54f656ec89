#pragma once
// ZOAccountCommandFactory: the account commands' maker for the
// application's actions (ZAccountCommandFactory). It makes the IMAP
// folder-list update (ZIMAPUpdateSubfoldersCommand), the mail check
// (ZIMAPCheckMailCommand, ZPOP3CheckMailCommand), the synchronization
// (ZIMAPSynchronizeCommand), the sending (ZOSendMessagesCommand) and the
// Remote folder's update (ZPOP3UpdateRemoteCommand) and emptying the Trash
// (ZAEmptyTrashCommand).
//
// Main thread only.

#include "Ostrel/app/ZAccountCommandFactory.h"

class ZOAccountCommandFactory : public ZAccountCommandFactory {
public:
    std::shared_ptr<ZCommand> updateSubfoldersCommand(const std::shared_ptr<ZIMAPAccount> &account,
                                                      const QString &folderName) override;
    std::shared_ptr<ZCommand> sendMessagesCommand(const std::shared_ptr<ZMailAccount> &account,
                                                  const QList<std::shared_ptr<ZMessage>> &messages) override;
    std::shared_ptr<ZCommand> sendQueuedMessagesCommand(const std::shared_ptr<ZMailAccount> &account) override;
    // An IMAP or POP3 account's check; null for any other account.
    std::shared_ptr<ZCommand> checkMailCommand(const std::shared_ptr<ZMailAccount> &account) override;
    // Null for an account that is not a POP3 account.
    std::shared_ptr<ZCommand> updateRemoteCommand(const std::shared_ptr<ZMailAccount> &account) override;
    // Null for an account that is not an IMAP account.
    std::shared_ptr<ZCommand> synchronizeCommand(const std::shared_ptr<ZMailAccount> &account) override;
    // Any kind of account; null for none.
    std::shared_ptr<ZCommand> emptyTrashCommand(const std::shared_ptr<ZAccount> &account) override;
};
