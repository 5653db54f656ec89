/*
 * Turns plain ZObject pointers into the command and account views that the core reads. The lookups
 * are dynamic casts across to a second base, so null or an object without that base gives null,
 * and commandScope() then gives an empty scope.
 */
#include "Ostrel/core/ZPostedCommand.h"

#include "Platform/runtime/ZObject.h"

const QString ZCommandStatusDidChangeNotification = QStringLiteral("ZCommandStatusDidChangeNotification");

ZPostedCommand::~ZPostedCommand() = default;

ZCommandScope ZPostedCommand::commandScope() const
{
    return {};
}

ZCommandAccount::~ZCommandAccount() = default;

namespace ostrel {

const ZPostedCommand *postedCommand(const ZObject *object)
{
    return dynamic_cast<const ZPostedCommand *>(object);
}

const ZCommandAccount *commandAccount(const ZObject *account)
{
    return dynamic_cast<const ZCommandAccount *>(account);
}

ZCommandScope commandScope(const ZObject *object)
{
    const ZPostedCommand *command = postedCommand(object);
    return command ? command->commandScope() : ZCommandScope();
}

} // namespace ostrel
