#include "Ostrel/standins/ZStandInIMAPRoadServices.h"


#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/mailbox/ZIMAPAppendUID.h"
#include "ZIMAP/mailbox/ZIMAPCopyUID.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/store/ZFolderNames.h"

Z_DEFINE_CLASS(ZStandInIMAPServerCommand, ZIMAPAccountCommand, 0) {}

namespace {

using Account = ZIMAPRoadServices::Account;

std::shared_ptr<ZIMAPFolder> standInServerFolder(ZIMAPStore *store, const QString &name)
{
    return std::dynamic_pointer_cast<ZIMAPFolder>(store->folderForName(name));
}

[[noreturn]] void standInRefused(const QString &reason)
{
    throw ZException(ZProtocolCommandFailedException, reason);
}

std::shared_ptr<ZCommand> standInCommand(const Account &account, const QString &select, bool needsStore,
                                         ZStandInIMAPServerCommand::Step step)
{
    return std::make_shared<ZStandInIMAPServerCommand>(account, select, needsStore, std::move(step));
}

QString standInChildName(const QString &parent, const QString &name)
{
    return parent.isEmpty() ? name : parent + u'/' + name;
}

} // namespace

// --- The offline cache

class ZStandInIMAPOfflineCache : public ZIMAPOfflineCache {
public:
    void addFlags(const std::shared_ptr<ZFlags> &flagsToAdd, const std::shared_ptr<ZFlags> &flagsToRemove,
                  const ZMessageList &messages, const std::shared_ptr<ZFolder> &folder) override
    {
        record(QStringLiteral("flags %1 +%2 -%3 %4")
                   .arg(folder->fullName(), describe(flagsToAdd), describe(flagsToRemove))
                   .arg(messages.size()));
        if (flagsToRemove)
            folder->removeFlags(flagsToRemove, messages);
        if (flagsToAdd)
            folder->addFlags(flagsToAdd, messages);
    }
    void copyMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &from,
                      const std::shared_ptr<ZFolder> &to) override
    {
        record(QStringLiteral("copy %1 %2 %3").arg(from->fullName(), to->fullName()).arg(messages.size()));
        copyInMirror(messages, from, to);
    }
    void moveMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &from,
                      const std::shared_ptr<ZFolder> &to) override
    {
        record(QStringLiteral("move %1 %2 %3").arg(from->fullName(), to->fullName()).arg(messages.size()));
        copyInMirror(messages, from, to);
        drop(messages, from);
    }
    void deleteMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &from) override
    {
        record(QStringLiteral("delete %1 %2").arg(from->fullName()).arg(messages.size()));
        drop(messages, from);
    }
    void appendMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &to) override
    {
        record(QStringLiteral("append %1 %2").arg(to->fullName()).arg(messages.size()));
        if (auto mirror = std::dynamic_pointer_cast<ZOLocalFolder>(to))
            mirror->appendMessages(messages, reserve(messages.size()));
        else
            to->appendMessages(messages);
    }

    // Nothing is logged for a replay: each change reached the mirror only.
    void performPendingCommandsWithCurrentService(const std::shared_ptr<ZService> &) override {}

    QStringList operations() const
    {
        std::lock_guard guard(_mutex);
        return _operations;
    }

private:
    static QString describe(const std::shared_ptr<ZFlags> &flags)
    {
        return flags ? flags->description() : QStringLiteral("none");
    }
    void record(const QString &operation)
    {
        std::lock_guard guard(_mutex);
        _operations << operation;
    }
    qint64 reserve(qsizetype count)
    {
        std::lock_guard guard(_mutex);
        const qint64 first = _nextTemporaryUID;
        _nextTemporaryUID += count;
        return first;
    }
    void copyInMirror(const ZMessageList &messages, const std::shared_ptr<ZFolder> &from,
                      const std::shared_ptr<ZFolder> &to)
    {
        if (auto mirror = std::dynamic_pointer_cast<ZOLocalFolder>(from))
            mirror->copyMessages(messages, to, reserve(messages.size()));
        else
            from->copyMessages(messages, to);
    }
    static void drop(const ZMessageList &messages, const std::shared_ptr<ZFolder> &from)
    {
        from->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), messages);
        from->expungeMessages(messages);
    }

    mutable std::mutex _mutex;
    QStringList _operations;      // guarded by _mutex
    qint64 _nextTemporaryUID = 1; // guarded by _mutex
};

// --- The server command

ZStandInIMAPServerCommand::ZStandInIMAPServerCommand(std::shared_ptr<ZObject> account, QString folderNameToSelect,
                                                     bool needsStore, Step step)
    : ZIMAPAccountCommand(std::move(account)),
      _folderNameToSelect(std::move(folderNameToSelect)),
      _needsStore(needsStore),
      _step(std::move(step))
{
}

void ZStandInIMAPServerCommand::doInvoke()
{
    if (!_needsStore) {
        _step(*this, nullptr);
        return;
    }
    const auto imapAccount = std::dynamic_pointer_cast<ZIMAPAccount>(account());
    const auto client = std::dynamic_pointer_cast<ZIMAPStoreClient>(sharedSelf());
    if (!imapAccount || !client)
        throw ZException(NSInternalInconsistencyException, QStringLiteral("Not an IMAP account's command"));
    const std::shared_ptr<ZIMAPStore> store = imapAccount->IMAPStoreForCommand(client);
    if (!store)
        throw ZException(ZUserAbortException, ZLocalizedString("Command", "Aborted"));
    setCurrentService(store);
    try {
        if (!store->isConnected())
            store->connect();
        _step(*this, store.get());
    } catch (...) {
        setCurrentService(nullptr);
        imapAccount->releaseIMAPStore(store, client);
        throw;
    }
    setCurrentService(nullptr);
    imapAccount->releaseIMAPStore(store, client);
}

// --- The services

ZStandInIMAPRoadServices::ZStandInIMAPRoadServices() = default;
ZStandInIMAPRoadServices::~ZStandInIMAPRoadServices() = default;

std::shared_ptr<ZCommand> ZStandInIMAPRoadServices::createFolderCommand(const Account &account,
                                                                        const QString &parentName,
                                                                        const QString &name, quint64 type)
{
    const QString fullName = standInChildName(parentName, name);
    return standInCommand(account, fullName + u'/', true, [fullName, type](auto &, ZIMAPStore *store) {
        QString error;
        if (!standInServerFolder(store, fullName)->createWithType(type, &error))
            standInRefused(error);
    });
}

std::shared_ptr<ZCommand> ZStandInIMAPRoadServices::renameFolderCommand(const Account &account,
                                                                        const QString &folderName,
                                                                        const QString &newFolderName)
{
    return standInCommand(account, QStringLiteral("/"), true, [folderName, newFolderName](auto &, ZIMAPStore *store) {
        QString error;
        if (!standInServerFolder(store, folderName)->renameTo(standInServerFolder(store, newFolderName), &error))
            standInRefused(error);
    });
}

std::shared_ptr<ZCommand> ZStandInIMAPRoadServices::deleteFolderCommand(const Account &account,
                                                                        const QString &folderName)
{
    return standInCommand(account, folderName + u'/', true, [folderName](auto &, ZIMAPStore *store) {
        QString error;
        if (!standInServerFolder(store, folderName)->deleteFolder(false, &error))
            standInRefused(error);
    });
}

std::shared_ptr<ZCommand> ZStandInIMAPRoadServices::subscribeCommand(const Account &account,
                                                                     const QString &folderName, bool subscribed)
{
    return standInCommand(account, QString(), true, [folderName, subscribed](auto &, ZIMAPStore *store) {
        standInServerFolder(store, folderName)->setSubscribed(subscribed);
    });
}

std::shared_ptr<ZIMAPOfflineCache> ZStandInIMAPRoadServices::offlineCache(const Account &account)
{
    std::lock_guard guard(_mutex);
    std::shared_ptr<ZStandInIMAPOfflineCache> &cache = _caches[account.get()];
    if (!cache)
        cache = std::make_shared<ZStandInIMAPOfflineCache>();
    return cache;
}

QStringList ZStandInIMAPRoadServices::offlineOperations(const Account &account)
{
    std::shared_ptr<ZStandInIMAPOfflineCache> cache;
    {
        std::lock_guard guard(_mutex);
        cache = _caches.value(account.get());
    }
    return cache ? cache->operations() : QStringList();
}
