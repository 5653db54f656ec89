#include "Ostrel/app/ZUnreadCounter.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/core/ZPropertyHolder.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZThread.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZSelector.h"
#include "ZBasic/jobs/ZMainThreadPerforming.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZStore.h"

#include <utility>

namespace {

bool folderCounts(ZFolder &folder)
{
    try {
        return (folder.type() & ZFolder::HoldsMessages) != 0;
    } catch (const ZException &) {
        return false;
    }
}

std::shared_ptr<ZFolder> folderOf(const ZNotification &notification, const QString &key)
{
    return zObject<ZFolder>(notification.userInfo().value(key));
}

bool isListed(const QList<std::shared_ptr<ZFolder>> &list, const ZFolder &folder)
{
    for (const std::shared_ptr<ZFolder> &listed : list) {
        if (listed.get() == &folder || listed->isEqual(folder))
            return true;
    }
    return false;
}

} // namespace

Z_DEFINE_CLASS(ZUnreadCounter, ZObject, 0)
{
    const std::pair<const char *, void (ZUnreadCounter::*)(const ZNotification &)> callbacks[] = {
        {"storeFolderDidCreate:", &ZUnreadCounter::storeFolderDidCreate},
        {"storeFolderDidDelete:", &ZUnreadCounter::storeFolderDidDelete},
        {"storeFolderDidRename:", &ZUnreadCounter::storeFolderDidRename},
        {"folderDidAddMessages:", &ZUnreadCounter::folderDidAddMessages},
        {"folderDidRemoveMessages:", &ZUnreadCounter::folderDidRemoveMessages},
        {"folderDidChangeFlags:", &ZUnreadCounter::folderDidChangeFlags},
    };
    for (const auto &[selector, member] : callbacks) {
        const auto method = member;
        cls.addInstanceMethod(ZSelector(selector), 1, false, [method](ZObject *self, const QVariantList &args) {
            (static_cast<ZUnreadCounter *>(self)->*method)(args.value(0).value<ZNotification>());
            return QVariant();
        });
    }
}

ZUnreadCounter::ZUnreadCounter() = default;

ZUnreadCounter::~ZUnreadCounter()
{
    ZNotificationCenter::defaultCenter().removeObserver(this);
    QHash<QString, QList<std::shared_ptr<ZFolder>>> folders;
    {
        std::lock_guard lock(_lock);
        if (_folders)
            folders.swap(*_folders);
    }
    for (const auto &list : std::as_const(folders)) {
        for (const std::shared_ptr<ZFolder> &folder : list)
            stopObservingFolder(folder);
    }
}

void ZUnreadCounter::countMayHaveChanged()
{
    std::function<void()> changed;
    {
        std::lock_guard lock(_lock);
        changed = m_changed;
    }
    if (changed)
        changed();
}

void ZUnreadCounter::observeFolder(const std::shared_ptr<ZFolder> &folder)
{
    folder->addMessageCountObserver(sharedSelf());
    folder->addMessageChangedObserver(sharedSelf());
}

void ZUnreadCounter::stopObservingFolder(const std::shared_ptr<ZFolder> &folder)
{
    folder->removeMessageCountObserver(this);
    folder->removeMessageChangedObserver(this);
}

qint64 ZUnreadCounter::unreadTotal()
{
    QList<std::shared_ptr<ZFolder>> folders;
    {
        std::lock_guard lock(_lock);
        if (_folders) {
            for (const auto &list : std::as_const(*_folders))
                folders << list;
        }
    }
    qint64 total = 0;
    for (const std::shared_ptr<ZFolder> &folder : std::as_const(folders)) {
        try {
            if (!ostrel::showsNumberOfUnreadsInDock(*folder))
                continue;
            const qint64 count = folder->unreadMessageCount();
            if (count > 0)
                total += count;
        } catch (const ZException &e) {
            if (e.name() != ZFolderNotFoundException)
                throw;
        }
    }
    return total;
}

QHash<QString, QList<std::shared_ptr<ZFolder>>> ZUnreadCounter::countedFolders() const
{
    std::lock_guard lock(_lock);
    return _folders.value_or(QHash<QString, QList<std::shared_ptr<ZFolder>>>());
}

void ZUnreadCounter::start(std::function<void()> countMayHaveChanged)
{
    {
        std::lock_guard lock(_lock);
        if (_folders)
            return;
        _folders.emplace();
        m_changed = std::move(countMayHaveChanged);
    }
    const std::shared_ptr<ZAccountManager> manager = ZAccountManager::sharedAccountManager();
    if (!manager)
        return;
    ZNotificationCenter::defaultCenter().addObserver(
        this, QString(), manager.get(), [this](const ZNotification &n) { accountManagerDidChange(n); });
    for (const std::shared_ptr<ZAccount> &account : manager->accounts()) {
        observeAccount(account);
        if (account->showsNumberOfUnreadsInDock())
            addFoldersInAccount(account);
    }
    this->countMayHaveChanged();
}

void ZUnreadCounter::observeAccount(const std::shared_ptr<ZAccount> &account)
{
    ZNotificationCenter::defaultCenter().addObserver(this, ZPropertyDidChangeNotification, account.get(),
                                                     [this](const ZNotification &n) { accountDidChangeProperty(n); });
    if (const std::shared_ptr<ZStore> store = account->localStore())
        store->addFolderObserver(sharedSelf());
}

void ZUnreadCounter::stopObservingAccount(const std::shared_ptr<ZAccount> &account)
{
    ZNotificationCenter::defaultCenter().removeObserver(this, ZPropertyDidChangeNotification, account.get());
    if (const std::shared_ptr<ZStore> store = account->localStore())
        store->removeFolderObserver(this);
}

void ZUnreadCounter::addFoldersInAccount(const std::shared_ptr<ZAccount> &account)
{
    const QString key = account->identifier();
    const std::shared_ptr<ZStore> store = account->localStore();
    if (key.isEmpty() || !store)
        return;
    QList<std::shared_ptr<ZFolder>> counted;
    const std::shared_ptr<ZFolder> root = store->defaultFolder();
    for (const std::shared_ptr<ZFolder> &folder : root ? root->foldersWithPattern(QStringLiteral("*")) : ZFolderList()) {
        if (!folderCounts(*folder))
            continue;
        observeFolder(folder);
        counted << folder;
    }
    std::lock_guard lock(_lock);
    if (_folders)
        _folders->insert(key, counted);
}

void ZUnreadCounter::removeFoldersInAccount(const std::shared_ptr<ZAccount> &account)
{
    QList<std::shared_ptr<ZFolder>> removed;
    {
        std::lock_guard lock(_lock);
        if (_folders)
            removed = _folders->take(account->identifier());
    }
    for (const std::shared_ptr<ZFolder> &folder : std::as_const(removed))
        stopObservingFolder(folder);
}

void ZUnreadCounter::accountManagerDidChange(const ZNotification &notification)
{
    const auto account = zObject<ZAccount>(notification.userInfo().value(QStringLiteral("ZAccount")));
    if (!account)
        return;
    if (notification.name() == ZAccountManagerDidAddAccountNotification) {
        observeAccount(account);
        if (account->showsNumberOfUnreadsInDock())
            addFoldersInAccount(account);
    } else if (notification.name() == ZAccountManagerDidRemoveAccountNotification) {
        stopObservingAccount(account);
        removeFoldersInAccount(account);
    } else {
        return;
    }
    countMayHaveChanged();
}

void ZUnreadCounter::accountDidChangeProperty(const ZNotification &notification)
{
    const auto account = std::dynamic_pointer_cast<ZAccount>(notification.object());
    if (!account)
        return;
    bool listed;
    {
        std::lock_guard lock(_lock);
        listed = _folders && _folders->contains(account->identifier());
    }
    const bool shows = account->showsNumberOfUnreadsInDock();
    if (shows && !listed)
        addFoldersInAccount(account);
    else if (!shows && listed)
        removeFoldersInAccount(account);
    else
        return;
    countMayHaveChanged();
}

void ZUnreadCounter::storeFolderDidCreate(const ZNotification &notification)
{
    if (!zIsMainThread()) {
        zb::performSelectorInMainThread(sharedSelf(), zsel("storeFolderDidCreate:"), QVariant::fromValue(notification));
        return;
    }
    const std::shared_ptr<ZFolder> folder = folderOf(notification, ZFolderKey);
    const std::shared_ptr<ZStore> store = folder ? folder->store() : nullptr;
    const std::shared_ptr<ZAccount> account = store ? ZAccount::accountOfStore(*store) : nullptr;
    if (!account || !folderCounts(*folder))
        return;
    {
        std::lock_guard lock(_lock);
        if (!_folders || !_folders->contains(account->identifier()))
            return;
        QList<std::shared_ptr<ZFolder>> &list = (*_folders)[account->identifier()];
        for (const std::shared_ptr<ZFolder> &listed : std::as_const(list)) {
            if (listed->isEqual(*folder))
                return;
        }
        list << folder;
    }
    observeFolder(folder);
    countMayHaveChanged();
}

void ZUnreadCounter::storeFolderDidDelete(const ZNotification &notification)
{
    if (!zIsMainThread()) {
        zb::performSelectorInMainThread(sharedSelf(), zsel("storeFolderDidDelete:"), QVariant::fromValue(notification));
        return;
    }
    const std::shared_ptr<ZFolder> folder = folderOf(notification, ZFolderKey);
    if (!folder)
        return;
    std::shared_ptr<ZFolder> removed;
    {
        std::lock_guard lock(_lock);
        if (!_folders)
            return;
        for (auto &list : *_folders) {
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (list.at(i)->isEqual(*folder)) {
                    removed = list.takeAt(i);
                    break;
                }
            }
            if (removed)
                break;
        }
    }
    if (!removed)
        return;
    stopObservingFolder(removed);
    countMayHaveChanged();
}

void ZUnreadCounter::storeFolderDidRename(const ZNotification &notification)
{
    if (!zIsMainThread()) {
        zb::performSelectorInMainThread(sharedSelf(), zsel("storeFolderDidRename:"), QVariant::fromValue(notification));
        return;
    }
    const std::shared_ptr<ZFolder> oldFolder = folderOf(notification, ZFolderKey);
    const std::shared_ptr<ZFolder> newFolder = folderOf(notification, ZNewFolderKey);
    if (!oldFolder)
        return;
    QList<std::shared_ptr<ZFolder>> removed;
    {
        std::lock_guard lock(_lock);
        if (!_folders)
            return;
        for (auto it = _folders->begin(); it != _folders->end(); ++it) {
            for (qsizetype i = it->size() - 1; i >= 0; --i) {
                if (it->at(i)->isEqual(*oldFolder) || it->at(i)->isDescendantOfFolder(*oldFolder))
                    removed << it->takeAt(i);
            }
        }
    }
    for (const std::shared_ptr<ZFolder> &folder : std::as_const(removed))
        stopObservingFolder(folder);
    const std::shared_ptr<ZStore> store = newFolder ? newFolder->store() : nullptr;
    const std::shared_ptr<ZAccount> account = store ? ZAccount::accountOfStore(*store) : nullptr;
    if (account) {
        QList<std::shared_ptr<ZFolder>> candidates{newFolder};
        candidates << newFolder->foldersWithPattern(QStringLiteral("*"));
        QList<std::shared_ptr<ZFolder>> added;
        {
            std::lock_guard lock(_lock);
            if (_folders && _folders->contains(account->identifier())) {
                QList<std::shared_ptr<ZFolder>> &list = (*_folders)[account->identifier()];
                for (const std::shared_ptr<ZFolder> &candidate : std::as_const(candidates)) {
                    if (!isListed(list, *candidate) && folderCounts(*candidate)) {
                        list << candidate;
                        added << candidate;
                    }
                }
            }
        }
        for (const std::shared_ptr<ZFolder> &folder : std::as_const(added))
            observeFolder(folder);
    }
    countMayHaveChanged();
}

void ZUnreadCounter::folderContentsDidChange(const ZNotification &notification)
{
    const auto folder = std::dynamic_pointer_cast<ZFolder>(notification.object());
    if (!folder || !ostrel::showsNumberOfUnreadsInDock(*folder))
        return;
    if (!zIsMainThread()) {
        zb::performSelectorInMainThread(sharedSelf(), zsel("folderDidChangeFlags:"), QVariant::fromValue(notification));
        return;
    }
    bool listed = false;
    {
        std::lock_guard lock(_lock);
        if (_folders) {
            for (const auto &list : std::as_const(*_folders))
                listed = listed || isListed(list, *folder);
        }
    }
    if (listed)
        countMayHaveChanged();
}

void ZUnreadCounter::folderDidAddMessages(const ZNotification &notification)
{
    folderContentsDidChange(notification);
}

void ZUnreadCounter::folderDidRemoveMessages(const ZNotification &notification)
{
    folderContentsDidChange(notification);
}

void ZUnreadCounter::folderDidChangeFlags(const ZNotification &notification)
{
    folderContentsDidChange(notification);
}
