#pragma once
// ZAccountCommandFactory: makes the account commands the application's
// actions post (sending, receiving, synchronizing, the Remote folder's
// update, emptying the Trash). The commands themselves belong to the
// account-command layer; the program installs the maker of its commands
// once at start and tests install a recording one. Without one, or for an
// account a command does not serve, the maker answers null and nothing is
// posted.
//
// Main thread only.

#include <QList>
#include <QString>
#include <memory>

class ZAccount;
class ZIMAPAccount;
class ZCommand;
class ZMailAccount;
class ZMessage;

class ZAccountCommandFactory {
public:
    virtual ~ZAccountCommandFactory();

    static std::shared_ptr<ZAccountCommandFactory> sharedFactory();
    static void setSharedFactory(std::shared_ptr<ZAccountCommandFactory> factory);

    // The given messages through the account.
    virtual std::shared_ptr<ZCommand> sendMessagesCommand(const std::shared_ptr<ZMailAccount> &account,
                                                          const QList<std::shared_ptr<ZMessage>> &messages) = 0;
    // The account's queued messages.
    virtual std::shared_ptr<ZCommand> sendQueuedMessagesCommand(const std::shared_ptr<ZMailAccount> &account) = 0;
    // A POP3 or IMAP mail check.
    virtual std::shared_ptr<ZCommand> checkMailCommand(const std::shared_ptr<ZMailAccount> &account) = 0;
    virtual std::shared_ptr<ZCommand> synchronizeCommand(const std::shared_ptr<ZMailAccount> &account) = 0;
    virtual std::shared_ptr<ZCommand> updateRemoteCommand(const std::shared_ptr<ZMailAccount> &account) = 0;
    virtual std::shared_ptr<ZCommand> emptyTrashCommand(const std::shared_ptr<ZAccount> &account) = 0;
    // Brings the mirror's folder list below the folder up to date (the
    // whole account for the empty name); null here: no such command.
    virtual std::shared_ptr<ZCommand> updateSubfoldersCommand(const std::shared_ptr<ZIMAPAccount> &account,
                                                              const QString &folderName);
};
