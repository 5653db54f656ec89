#include "Ostrel/commands/base/ZCommandFamilies.h"

#include "Platform/runtime/ZClass.h"
#include "ZMessage/service/ZService.h"

#include <QString>

Z_DEFINE_CLASS(ZAccountCommand, ZCommand, 0) {}
Z_DEFINE_CLASS(ZMailAccountCommand, ZAccountCommand, 0) {}
Z_DEFINE_CLASS(ZOSendMessagesCommand, ZMailAccountCommand, 0) {}
Z_DEFINE_CLASS(ZPOP3AccountCommand, ZMailAccountCommand, 0) {}
Z_DEFINE_CLASS(ZPOP3CheckMailCommand, ZPOP3AccountCommand, 0) {}
Z_DEFINE_CLASS(ZIMAPAccountCommand, ZMailAccountCommand, 0) {}
Z_DEFINE_CLASS(ZIMAPCheckMailCommand, ZIMAPAccountCommand, 0) {}
Z_DEFINE_CLASS(ZIMAPSynchronizeCommand, ZIMAPAccountCommand, 0) {}
Z_DEFINE_CLASS(ZIMAPUpdateSubfoldersCommand, ZIMAPAccountCommand, 0) {}

ZAccountCommand::ZAccountCommand(std::shared_ptr<ZObject> account) : _account(std::move(account))
{
}

bool ZAccountCommand::isEqual(const ZObject &other) const
{
    if (&other == this)
        return true;
    // Asked of the other: a subclass's command is a duplicate of ours, not
    // the other way round.
    if (!other.isKindOfClass(zclass()))
        return false;
    const auto *command = dynamic_cast<const ZAccountCommand *>(&other);
    if (!command)
        return false;
    const std::shared_ptr<ZObject> &theirs = command->_account;
    return theirs == _account || (theirs && _account && theirs->isEqual(*_account));
}

size_t ZAccountCommand::hash() const
{
    return _account ? _account->hash() : 0;
}

std::shared_ptr<ZService> ZMailAccountCommand::currentService() const
{
    std::lock_guard lock(_serviceMutex);
    return _currentService;
}

void ZMailAccountCommand::setCurrentService(const std::shared_ptr<ZService> &service)
{
    {
        std::lock_guard lock(_serviceMutex);
        _currentService = service;
    }
    // An abort that came before the service must still cut it.
    if (service && hasAborted())
        service->abort();
}

void ZMailAccountCommand::abort()
{
    ZAccountCommand::abort();
    if (const std::shared_ptr<ZService> service = currentService())
        service->abort();
}

QString ZIMAPAccountCommand::folderNameToSelect() const
{
    return QString();
}

void ZIMAPAccountCommand::suspend()
{
    _suspendLock.lockWhenCondition(1);
    _suspendLock.unlockWithCondition(0);
}

void ZIMAPAccountCommand::resume()
{
    // Only when the lock is free at once: a resume that finds the command
    // waking up is not needed, since the command looks at the pool (or its
    // aborted bit) again after waking.
    if (_suspendLock.tryLock())
        _suspendLock.unlockWithCondition(1);
}

void ZIMAPAccountCommand::abort()
{
    ZMailAccountCommand::abort();
    resume();
}

ZIMAPUpdateSubfoldersCommand::ZIMAPUpdateSubfoldersCommand(std::shared_ptr<ZObject> account,
                                                           const QString &folderName)
    : ZIMAPAccountCommand(std::move(account)), _fullName(folderName)
{
}

bool ZIMAPUpdateSubfoldersCommand::isEqual(const ZObject &other) const
{
    if (!ZAccountCommand::isEqual(other))
        return false;
    const auto *update = dynamic_cast<const ZIMAPUpdateSubfoldersCommand *>(&other);
    return update && update->_fullName == _fullName && update->_fullName.isNull() == _fullName.isNull();
}

bool ZIMAPUpdateSubfoldersCommand::coversWorkScopeOf(const ZObject &other) const
{
    if (_fullName.isNull() || !ZAccountCommand::isEqual(other))
        return false;
    const auto *update = dynamic_cast<const ZIMAPUpdateSubfoldersCommand *>(&other);
    if (!update)
        return false;
    const QString &theirs = update->_fullName;
    if (_fullName.isEmpty() || theirs.isNull())
        return true;
    if (!theirs.startsWith(_fullName))
        return false;
    return theirs.size() == _fullName.size() || theirs.at(_fullName.size()) == QLatin1Char('/');
}
