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

namespace {

ZCommandScope withFamily(ZCommandScope scope, quint32 family)
{
    scope.family |= family;
    return scope;
}

} // namespace

ZAccountCommand::ZAccountCommand(std::shared_ptr<ZObject> account) : _account(std::move(account))
{
}

ZCommandScope ZAccountCommand::commandScope() const
{
    return {ZCommandFamily::Account, _account, QString()};
}

ZCommandScope ZMailAccountCommand::commandScope() const
{
    return withFamily(ZAccountCommand::commandScope(), ZCommandFamily::MailAccount);
}

ZCommandScope ZOSendMessagesCommand::commandScope() const
{
    return withFamily(ZMailAccountCommand::commandScope(), ZCommandFamily::SendMessages);
}

ZCommandScope ZPOP3AccountCommand::commandScope() const
{
    return withFamily(ZMailAccountCommand::commandScope(), ZCommandFamily::POP3Account);
}

ZCommandScope ZPOP3CheckMailCommand::commandScope() const
{
    return withFamily(ZPOP3AccountCommand::commandScope(), ZCommandFamily::POP3CheckMail);
}

ZCommandScope ZIMAPAccountCommand::commandScope() const
{
    return withFamily(ZMailAccountCommand::commandScope(), ZCommandFamily::IMAPAccount);
}

ZCommandScope ZIMAPCheckMailCommand::commandScope() const
{
    return withFamily(ZIMAPAccountCommand::commandScope(), ZCommandFamily::IMAPCheckMail);
}

ZCommandScope ZIMAPSynchronizeCommand::commandScope() const
{
    return withFamily(ZIMAPAccountCommand::commandScope(), ZCommandFamily::IMAPSynchronize);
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

ZCommandScope ZIMAPUpdateSubfoldersCommand::commandScope() const
{
    ZCommandScope scope = withFamily(ZIMAPAccountCommand::commandScope(), ZCommandFamily::IMAPUpdateSubfolders);
    scope.folderName = _fullName;
    return scope;
}

bool ZIMAPUpdateSubfoldersCommand::coversWorkScopeOf(const ZObject &other) const
{
    // Asked of the other, as the account commands' equality is.
    const auto *update = dynamic_cast<const ZIMAPUpdateSubfoldersCommand *>(&other);
    return update && other.isKindOfClass(zclass()) && ostrel::coversFolderList(commandScope(), update->commandScope());
}

namespace ostrel {

bool coversFolderList(const ZCommandScope &one, const ZCommandScope &other)
{
    const std::shared_ptr<ZObject> &mine = one.account;
    const std::shared_ptr<ZObject> &theirs = other.account;
    if (one.folderName.isNull() || !(theirs == mine || (theirs && mine && theirs->isEqual(*mine))))
        return false;
    const QString &ours = one.folderName;
    const QString &their = other.folderName;
    if (ours.isEmpty() || their.isNull())
        return true;
    if (!their.startsWith(ours))
        return false;
    return their.size() == ours.size() || their.at(ours.size()) == QLatin1Char('/');
}

} // namespace ostrel
