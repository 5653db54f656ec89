#pragma once
// ZStandInAccountCommands: stands in for emptying the Trash until that
// command lands. The stand-in belongs to the account-command family, so job
// admission treats it as that command, and its work only says that the
// operation is not available yet: it reads and writes nothing.
// ZStandInAccountCommandFactory makes it, over the account commands' own
// factory (which makes every other command); the program's wiring installs
// it and the real factory replaces it there.

#include "Ostrel/accountcommands/ZOAccountCommandFactory.h"
#include "Ostrel/commands/base/ZCommandFamilies.h"

class ZStandInEmptyTrashCommand : public ZAccountCommand {
    Z_OBJECT(ZStandInEmptyTrashCommand)
public:
    using ZAccountCommand::ZAccountCommand;

protected:
    void doInvoke() override;
};

class ZStandInAccountCommandFactory : public ZOAccountCommandFactory {
public:
    std::shared_ptr<ZCommand> emptyTrashCommand(const std::shared_ptr<ZAccount> &account) override;
};
