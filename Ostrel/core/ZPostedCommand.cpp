#include "Ostrel/core/ZPostedCommand.h"

#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZObject.h"

const QString ZCommandStatusDidChangeNotification = QStringLiteral("ZCommandStatusDidChangeNotification");

ZPostedCommand::~ZPostedCommand() = default;

std::shared_ptr<ZObject> ZPostedCommand::commandAccount() const
{
    return nullptr;
}

bool ZPostedCommand::coversWorkScopeOf(const ZObject &) const
{
    return false;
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

bool isCommandOfClass(const ZObject *object, const QString &className)
{
    const ZClass *cls = ZClass::named(className);
    return object && cls && object->isKindOfClass(cls);
}

} // namespace ostrel
