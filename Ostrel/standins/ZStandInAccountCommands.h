#pragma once
// ZStandInAccountCommands: stands in for the account commands (sending,
// receiving over POP3, the Remote folder's update, emptying the Trash)
// until they land. Each stand-in belongs to the family of the command it
// stands for, so job admission treats it as that command, and its work only
// says that the operation is not available yet: it reads and writes
// nothing. ZStandInAccountCommandFactory makes them, over the account
// commands' own factory (which makes the IMAP commands); the
// program's wiring installs it and the real factory replaces it there.

#include "Ostrel/accountcommands/ZOAccountCommandFactory.h"
#include "Ostrel/commands/base/ZCommandFamilies.h"

#define Z_STAND_IN_ACCOUNT_COMMAND(Name, Family)                                                              \
    class Name : public Family {                                                                              \
        Z_OBJECT(Name)                                                                                        \
    public:                                                                                                   \
        using Family::Family;                                                                                 \
                                                                                                              \
    protected:                                                                                                \
        void doInvoke() override;                                                                             \
    };

Z_STAND_IN_ACCOUNT_COMMAND(ZStandInSendMessagesCommand, ZOSendMessagesCommand)
Z_STAND_IN_ACCOUNT_COMMAND(ZStandInPOP3CheckMailCommand, ZPOP3CheckMailCommand)
Z_STAND_IN_ACCOUNT_COMMAND(ZStandInUpdateRemoteCommand, ZPOP3AccountCommand)
Z_STAND_IN_ACCOUNT_COMMAND(ZStandInEmptyTrashCommand, ZAccountCommand)

#undef Z_STAND_IN_ACCOUNT_COMMAND

class ZStandInAccountCommandFactory : public ZOAccountCommandFactory {
public:
    std::shared_ptr<ZCommand> sendMessagesCommand(const std::shared_ptr<ZMailAccount> &account,
                                                  const QList<std::shared_ptr<ZMessage>> &messages) override;
    std::shared_ptr<ZCommand> sendQueuedMessagesCommand(const std::shared_ptr<ZMailAccount> &account) override;
    std::shared_ptr<ZCommand> checkMailCommand(const std::shared_ptr<ZMailAccount> &account) override;
    std::shared_ptr<ZCommand> updateRemoteCommand(const std::shared_ptr<ZMailAccount> &account) override;
    std::shared_ptr<ZCommand> emptyTrashCommand(const std::shared_ptr<ZAccount> &account) override;
};
