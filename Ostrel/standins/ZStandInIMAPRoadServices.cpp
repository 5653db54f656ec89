#include "Ostrel/standins/ZStandInIMAPRoadServices.h"

#include <algorithm>

#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZThreadExit.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/mailbox/ZIMAPAppendUID.h"
#include "ZIMAP/mailbox/ZIMAPCopyUID.h"
#include "ZIMAP/message/ZIMAPMessage.h"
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

// Runs the work in the folder opened read-write, closing it (without
// expunge) whatever happens.
void standInInOpenFolder(ZIMAPFolder &folder, const std::function<void()> &work)
{
    folder.openWithMode(ZFolder::ReadWrite);
    try {
        work();
    } catch (...) {
        try {
            folder.close(false);
        } catch (...) {
        }
        throw;
    }
    folder.close(false);
}

void standInStoreFlags(ZIMAPFolder &folder, const QString &set, const QString &item,
                       const std::shared_ptr<ZFlags> &flags)
{
    if (flags && !flags->isEmpty())
        folder.checkedProtocol()->store(set, item, folder.flagListWithFlags(flags), ZIMAPNumbering::UID);
}

[[noreturn]] void standInRefused(const QString &reason)
{
    throw ZException(ZProtocolCommandFailedException, reason);
}

QString standInSetText(const ZIMAPRoadServices::UIDSet &UIDs)
{
    return UIDs->descriptionWithoutReverseRanges();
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

std::shared_ptr<ZCommand> ZStandInIMAPRoadServices::UIDStoreCommand(const Account &account,
                                                                    const QString &folderName, const UIDSet &UIDs,
                                                                    const std::shared_ptr<ZFlags> &flagsToAdd,
                                                                    const std::shared_ptr<ZFlags> &flagsToRemove)
{
    const QString set = standInSetText(UIDs);
    return standInCommand(account, folderName, true, [=](auto &, ZIMAPStore *store) {
        const auto folder = standInServerFolder(store, folderName);
        standInInOpenFolder(*folder, [&] {
            standInStoreFlags(*folder, set, QStringLiteral("-FLAGS.SILENT"), flagsToRemove);
            standInStoreFlags(*folder, set, QStringLiteral("+FLAGS.SILENT"), flagsToAdd);
        });
    });
}

std::shared_ptr<ZCommand> ZStandInIMAPRoadServices::copyUIDMessagesCommand(const Account &account,
                                                                           const QString &folderName,
                                                                           const UIDSet &UIDs,
                                                                           const QString &toFolderName)
{
    const QString set = standInSetText(UIDs);
    return standInCommand(account, folderName, true, [=](ZStandInIMAPServerCommand &self, ZIMAPStore *store) {
        const auto folder = standInServerFolder(store, folderName);
        standInInOpenFolder(*folder, [&] {
            folder->checkedProtocol()->copy(set, toFolderName, ZIMAPNumbering::UID, &self._copyUID);
            // The source's: both live on one server.
            self._permanentFlags = folder->permanentFlags();
        });
    });
}

std::shared_ptr<ZCommand> ZStandInIMAPRoadServices::moveUIDMessagesCommand(const Account &account,
                                                                           const QString &folderName,
                                                                           const UIDSet &UIDs,
                                                                           const QString &toFolderName)
{
    const QString set = standInSetText(UIDs);
    return standInCommand(account, folderName, true, [=](ZStandInIMAPServerCommand &self, ZIMAPStore *store) {
        const auto folder = standInServerFolder(store, folderName);
        standInInOpenFolder(*folder, [&] {
            const auto protocol = folder->checkedProtocol();
            protocol->copy(set, toFolderName, ZIMAPNumbering::UID, &self._copyUID);
            self._permanentFlags = folder->permanentFlags();
            standInStoreFlags(*folder, set, QStringLiteral("+FLAGS.SILENT"),
                              ZFlags::flagsWithSystemFlags(ZFlags::Deleted));
            protocol->uidexpunge(set);
        });
    });
}

std::shared_ptr<ZCommand> ZStandInIMAPRoadServices::deleteUIDMessagesCommand(const Account &account,
                                                                             const QString &folderName,
                                                                             const UIDSet &UIDs)
{
    const QString set = standInSetText(UIDs);
    return standInCommand(account, folderName, true, [=](auto &, ZIMAPStore *store) {
        const auto folder = standInServerFolder(store, folderName);
        standInInOpenFolder(*folder, [&] {
            standInStoreFlags(*folder, set, QStringLiteral("+FLAGS.SILENT"),
                              ZFlags::flagsWithSystemFlags(ZFlags::Deleted));
            folder->checkedProtocol()->uidexpunge(set);
        });
    });
}

std::shared_ptr<ZCommand> ZStandInIMAPRoadServices::appendMessagesCommand(const Account &account,
                                                                          const QString &folderName, bool create,
                                                                          const ZMessageList &messages)
{
    return standInCommand(account, folderName, true, [=](ZStandInIMAPServerCommand &self, ZIMAPStore *store) {
        const auto folder = standInServerFolder(store, folderName);
        try {
            folder->appendMessages(messages, &self._appendUID);
        } catch (const ZException &e) {
            if (!create || !zb::isName(e, ZFolderNotFoundException))
                throw;
            QString error;
            if (!folder->createWithType(ZFolder::HoldsMessages, &error))
                standInRefused(error);
            folder->appendMessages(messages, &self._appendUID);
        }
        self._appendedMessages = messages;
    });
}

std::shared_ptr<ZCommand> ZStandInIMAPRoadServices::changeOnlineStatusCommand(const Account &account,
                                                                              qint64 status)
{
    return standInCommand(account, QStringLiteral("/"), false, [account, status](auto &, ZIMAPStore *) {
        if (status < 0)
            account->takeOnlineTemporarily();
        else
            account->setOnline(status != 0);
    });
}

std::shared_ptr<ZCommand> ZStandInIMAPRoadServices::updateMessagesCommand(const Account &account,
                                                                          const QString &folderName)
{
    return standInCommand(account, folderName, true, [account, folderName](auto &, ZIMAPStore *store) {
        const auto mirror = std::dynamic_pointer_cast<ZOLocalFolder>(account->localStore()->folderForName(folderName));
        if (!mirror)
            return;
        const bool wasOpen = mirror->isOpened();
        if (!wasOpen)
            mirror->openWithMode(ZFolder::ReadWrite);
        const qint64 last = mirror->lastUID();
        if (!wasOpen)
            mirror->close(false);
        const auto folder = standInServerFolder(store, folderName);
        folder->openWithMode(ZFolder::ReadOnly);
        try {
            ZMessageList newer;
            const auto set = ZSequenceSet::sequenceSetWithNumbersInRange(quint64(std::max<qint64>(last + 1, 1)),
                                                                         ZSequenceSet::maxNumber);
            for (const auto &message : folder->messagesWithUIDSet(set))
                if (folder->UIDForMessage(std::dynamic_pointer_cast<ZIMAPMessage>(message)) > last)
                    newer << message;
            if (!newer.isEmpty())
                mirror->appendMessages(newer);
        } catch (...) {
            folder->close(false);
            throw;
        }
        folder->close(false);
    });
}

void ZStandInIMAPRoadServices::enqueueUpdateMessages(const Account &account, const QString &folderName)
{
    thread_local bool hooked = false;
    const std::thread::id thread = std::this_thread::get_id();
    {
        std::lock_guard guard(_mutex);
        QList<Queued> &queue = _queues[thread];
        for (const Queued &queued : queue)
            if (queued.account.lock() == account && queued.folderName == folderName)
                return;
        queue << Queued{account, folderName};
    }
    if (!hooked) {
        hooked = true;
        zAddThreadExitHook([thread] {
            if (auto services = std::dynamic_pointer_cast<ZStandInIMAPRoadServices>(ZIMAPRoad::services()))
                services->flushThread(thread);
        });
    }
}

void ZStandInIMAPRoadServices::flushQueuedUpdateMessages()
{
    flushThread(std::this_thread::get_id());
}

void ZStandInIMAPRoadServices::flushThread(std::thread::id thread)
{
    QList<Queued> queue;
    {
        std::lock_guard guard(_mutex);
        const auto found = _queues.find(thread);
        if (found == _queues.end())
            return;
        queue = found->second;
        _queues.erase(found);
        for (const Queued &queued : queue)
            if (const auto account = queued.account.lock())
                _flushed << account->name() + QStringLiteral(": ") + queued.folderName;
    }
    if (!_postsFlushedUpdates)
        return;
    for (const Queued &queued : queue)
        if (const auto account = queued.account.lock())
            ZJobCenter::defaultCenter()->postJob(
                ZCommand::jobWithCommand(updateMessagesCommand(account, queued.folderName)));
}

std::shared_ptr<ZIMAPOfflineCache> ZStandInIMAPRoadServices::offlineCache(const Account &account)
{
    std::lock_guard guard(_mutex);
    std::shared_ptr<ZStandInIMAPOfflineCache> &cache = _caches[account.get()];
    if (!cache)
        cache = std::make_shared<ZStandInIMAPOfflineCache>();
    return cache;
}

QStringList ZStandInIMAPRoadServices::queuedUpdates() const
{
    std::lock_guard guard(_mutex);
    QStringList queued;
    const auto found = _queues.find(std::this_thread::get_id());
    if (found != _queues.end())
        for (const Queued &entry : found->second)
            if (const auto account = entry.account.lock())
                queued << account->name() + QStringLiteral(": ") + entry.folderName;
    return queued;
}

QStringList ZStandInIMAPRoadServices::flushedUpdates() const
{
    std::lock_guard guard(_mutex);
    return _flushed;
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
