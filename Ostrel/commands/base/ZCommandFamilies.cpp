#include "Ostrel/commands/base/ZCommandFamilies.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotification.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/service/ZService.h"
#include "ZMessage/store/ZStore.h"

#include <QString>
#include <algorithm>

Z_DEFINE_CLASS(ZAccountCommand, ZCommand, 0) {}
Z_DEFINE_CLASS(ZLocalAccountCommand, ZAccountCommand, 0) {}
Z_DEFINE_CLASS(ZMailAccountCommand, ZAccountCommand, 0) {}
Z_DEFINE_CLASS(ZIMAPAccountCommand, ZMailAccountCommand, 0)
{
    cls.addInstanceMethod(ZSelector("storeAlert:"), 1, false, [](ZObject *self, const QVariantList &args) {
        static_cast<ZIMAPAccountCommand *>(self)->storeAlert(args.value(0).value<ZNotification>());
        return QVariant();
    });
}

namespace {

ZCommandScope withFamily(ZCommandScope scope, quint32 family)
{
    scope.family |= family;
    return scope;
}

} // namespace

// Lives as long as the command's registration with the center may still
// deliver: a notice on another thread finds the command only while the
// command lives, and calls it with no lock held.
struct ZAccountCommand::RemovalWatch {
    std::mutex mutex;
    ZAccountCommand *command = nullptr; // guarded by mutex; null once the command goes

    std::shared_ptr<ZObject> lockedCommand()
    {
        std::lock_guard guard(mutex);
        // Null too while the command is being destroyed: its owners let go.
        return command ? command->sharedSelf() : nullptr;
    }
};

ZAccountCommand::ZAccountCommand(std::shared_ptr<ZObject> account) : _account(std::move(account))
{
    if (!_account)
        return;
    _removalWatch = std::make_shared<RemovalWatch>();
    _removalWatch->command = this;
    // Any manager's notice: asking for the shared manager here could make
    // it, and making it loads every account.
    ZNotificationCenter::defaultCenter().addObserver(
        _removalWatch.get(), ZAccountManagerDidRemoveAccountNotification, nullptr,
        [watch = _removalWatch](const ZNotification &notification) {
            if (const std::shared_ptr<ZObject> command = watch->lockedCommand())
                static_cast<ZAccountCommand *>(command.get())->accountManagerDidRemoveAccount(notification);
        });
}

ZAccountCommand::~ZAccountCommand()
{
    if (!_removalWatch)
        return;
    {
        std::lock_guard guard(_removalWatch->mutex);
        _removalWatch->command = nullptr;
    }
    ZNotificationCenter::defaultCenter().removeObserver(_removalWatch.get());
}

std::shared_ptr<ZMailAccount> ZAccountCommand::mailAccount() const
{
    return std::dynamic_pointer_cast<ZMailAccount>(_account);
}

std::shared_ptr<ZPOP3Account> ZAccountCommand::POP3Account() const
{
    return std::dynamic_pointer_cast<ZPOP3Account>(_account);
}

std::shared_ptr<ZIMAPAccount> ZAccountCommand::IMAPAccount() const
{
    return std::dynamic_pointer_cast<ZIMAPAccount>(_account);
}

std::shared_ptr<ZLocalAccount> ZAccountCommand::localAccount() const
{
    return std::dynamic_pointer_cast<ZLocalAccount>(_account);
}

void ZAccountCommand::accountManagerDidRemoveAccount(const ZNotification &notification)
{
    const std::shared_ptr<ZObject> removed = zObject(notification.userInfo().value(QStringLiteral("ZAccount")));
    if (_account && removed && (removed == _account || removed->isEqual(*_account)))
        abort();
}

ZLocalAccountCommand::ZLocalAccountCommand(const std::shared_ptr<ZObject> &account)
    : ZAccountCommand(std::dynamic_pointer_cast<ZLocalAccount>(account))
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

ZCommandScope ZIMAPAccountCommand::commandScope() const
{
    return withFamily(ZMailAccountCommand::commandScope(), ZCommandFamily::IMAPAccount);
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

void ZMailAccountCommand::setTotal(quint64 total)
{
    _total = total < ZMinimumProgressBytes ? 0 : total;
}

void ZMailAccountCommand::setSize(quint64 size)
{
    _size = size;
    if (_process > size)
        _process = size;
}

void ZMailAccountCommand::setProcess(quint64 process)
{
    _process = std::min<quint64>(process, _size);
}

void ZMailAccountCommand::resetProgressCounters()
{
    _total = 0;
    _subtotal = 0;
    _size = 0;
    _process = 0;
}

quint64 ZMailAccountCommand::progressIncrements() const
{
    return std::max<quint64>(_total / 100, ZMinimumProgressBytes);
}

double ZMailAccountCommand::progressValue() const
{
    const quint64 total = _total;
    if (total == 0)
        return -1;
    return 100.0 * double(_subtotal + _process) / double(total);
}

namespace {
std::mutex s_alertNoticesMutex;
ZIMAPAccountCommand::AlertNotices s_alertNotices; // guarded by s_alertNoticesMutex
} // namespace

void ZIMAPAccountCommand::setAlertNotices(AlertNotices notices)
{
    std::lock_guard guard(s_alertNoticesMutex);
    s_alertNotices = std::move(notices);
}

ZIMAPAccountCommand::AlertNotices ZIMAPAccountCommand::alertNotices()
{
    std::lock_guard guard(s_alertNoticesMutex);
    return s_alertNotices;
}

void ZIMAPAccountCommand::storeAlert(const ZNotification &notification)
{
    const QString text = notification.userInfo().value(ZStoreMessageKey).toString();
    if (text.isEmpty())
        return;
    const auto account = std::dynamic_pointer_cast<ZAccount>(this->account());
    const QString name = account ? account->name() : QString();
    // The server's text is an argument, never the format.
    ZLog("%@ [ALERT] %@", name, text);
    if (const AlertNotices notices = alertNotices())
        notices(name, text);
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
