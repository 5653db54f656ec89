/*
 * Works through the Remote folder in one pass of doInvoke: sort the local entries by their
 * reservation flags, connect, carry out the downloads and then the deletions, compare the server's
 * listing with the entries, and close up. Two collections carry state between the steps. The stale
 * list gathers entries whose server message is gone, and they are removed only at the very end.
 * The held failure lets the closing steps run before it is raised. A failure among the
 * reservations skips the comparison but not the closing of the connection or the removal of stale
 * entries.
 */
#include "Ostrel/accountcommands/mail/ZPOP3UpdateRemoteCommand.h"

#include <QHash>
#include <exception>

#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/rules/junk/ZJunkSortManager.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZPOP/store/ZPOP3Folder.h"
#include "ZPOP/store/ZPOP3Message.h"
#include "ZPOP/store/ZPOP3Store.h"
#include "ZPOP/uidlist/ZPOP3UIDList.h"

const QString ZReceptionReservationFlag = QStringLiteral("ReceptionReservation");
const QString ZDeletionReservationFlag = QStringLiteral("DeletionReservation");
// Set on an entry after its download here, and also on old and new entries whose UID the account's
// UID list reports as received.
const QString ZReceivedFlag = QStringLiteral("Received");

Z_DEFINE_CLASS(ZPOP3UpdateRemoteCommand, ZPOP3AccountCommand, 0) {}

namespace {

const QString remoteMethodName = QStringLiteral("-[ZPOP3UpdateRemoteCommand doInvoke]");

// Tells the one error that ends work quietly from the others: without a Remote folder there are no
// entries left to keep up to date.
bool isFolderGone(const ZException &e) { return zb::isName(e, ZFolderNotFoundException); }

// UID and number are taken during the scan, so the later server lookups need not read the local
// entry again; remote is that local entry, whose flags change after a download.
struct RemoteEntry {
    qint64 number = 0;
    QString uid;
    std::shared_ptr<ZMessage> remote;
};

} // namespace

ZPOP3UpdateRemoteCommand::ZPOP3UpdateRemoteCommand(std::shared_ptr<ZObject> account)
    : ZPOP3AccountCommand(std::move(account))
{
}

QString ZPOP3UpdateRemoteCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while updating the Remote.");
}

void ZPOP3UpdateRemoteCommand::doInvoke()
{
    const auto account = POP3Account();
    if (hasAborted() || !account)
        return;
    const std::shared_ptr<ZPOP3Store> store = account->POP3Store();
    setCurrentService(store);
    notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Preparing for updating the Remote..."));

    const std::shared_ptr<ZFolder> remote = account->localRemoteFolder();
    // Leaves before any connection is made, since there is nothing to bring up to date.
    if (!remote || !remote->exists())
        return;
    QList<RemoteEntry> toReceive;
    QList<RemoteEntry> toDelete;
    QHash<QString, std::shared_ptr<ZMessage>> byUID;
    ZMessageList stale;
    ZMessageList entries;
    try {
        if (!remote->isOpened())
            remote->openWithMode(ZFolder::ReadWrite);
        // Taken before anything is appended, so the comparison further down walks only the entries
        // that existed at the start.
        entries = remote->messages();
    } catch (const ZException &e) {
        if (isFolderGone(e))
            return;
        throw;
    }
    auto junk = junkEngine();

    quint64 total = 0;
    for (const auto &entry : entries) {
        try {
            const QString uid = ZPOP3Account::POP3UIDOfMessage(entry);
            if (uid.isEmpty()) {
                // Without a UID the entry can't be matched to a server message, so it is dropped
                // at the end. If its message is still on the server, the comparison finds it
                // unlisted and adds a proper entry.
                stale << entry;
                continue;
            }
            // Reception is tested first: an entry carrying both flags is downloaded and not
            // deleted.
            if (entry->containsUserFlag(ZReceptionReservationFlag)) {
                toReceive << RemoteEntry{entry->messageNumber(), uid, entry};
                // A negative size counts as 0. Cast directly, -1 would become 18446744073709551615
                // and ruin the total.
                total += quint64(std::max<qint64>(entry->size(), 0));
            } else if (entry->containsUserFlag(ZDeletionReservationFlag)) {
                toDelete << RemoteEntry{entry->messageNumber(), uid, entry};
            }
            byUID.insert(uid, entry);
        } catch (const ZException &e) {
            // An entry removed during the scan is passed over; any other error ends the command
            // before it connects.
            if (!isRemovedMessage(e))
                throw;
        }
    }
    setSubtotal(0);
    setTotal(total);

    if (!store->isConnected()) {
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Connecting to the server \"%@\"..."),
                                        store->hostName());
        store->connect();
    }
    // Null when the store's inbox is not a ZPOP3Folder. Reservations and comparison are then both
    // skipped, while the closing steps still run.
    const auto folder = std::dynamic_pointer_cast<ZPOP3Folder>(store->folderForName(ZPOP3InboxName));
    std::exception_ptr failure;
    // Ignores null, which the byUID lookup can give, and keeps each entry in the list once even
    // when several steps find it gone.
    const auto markStale = [&](const std::shared_ptr<ZMessage> &entry) {
        if (entry && !stale.contains(entry))
            stale << entry;
    };

    // Stays true when nothing is reserved, so that the comparison runs on its own.
    bool reservationsDone = true;
    if (folder && (!toReceive.isEmpty() || !toDelete.isEmpty())) {
        try {
            if (!folder->isOpened())
                folder->openWithMode(ZFolder::ReadWrite);
            if (!toReceive.isEmpty()) {
                const ZDate checkDate = ZDate::now();
                const auto inbox = account->localInboxFolder();
                const auto rules = ZRuleManager::sharedRuleManager();
                quint64 newCount = 0;
                quint64 junkCount = 0;
                qsizetype done = 0;
                std::exception_ptr loopFailure;
                for (qsizetype i = 0; i < toReceive.size(); ++i) {
                    const RemoteEntry &entry = toReceive.at(i);
                    const auto message = folder->messageWithUID(entry.uid, entry.number);
                    // The message left the server before it could be fetched: its entry goes, and
                    // the message is not counted as done.
                    if (!message) {
                        markStale(entry.remote);
                        continue;
                    }
                    try {
                        setSize(quint64(std::max<qint64>(message->size(), 0)));
                        // The size is shown in units of 1024 bytes with one decimal, so 1536 bytes
                        // read as 1.5.
                        notifyStatusDidChangeWithFormat(
                            ZLocalizedString("Command", "Receiving messages (%lu/%lu,  %@ KB)..."), quint64(i + 1),
                            quint64(toReceive.size()), QString::asprintf("%01.1f", double(size()) / 1024.0));
                        message->addSystemFlags(ZFlags::Recent);
                        const Arrival arrival = receiveMessage(message, inbox, junk, rules);
                        ++done;
                        // An expunged arrival counts as done but as neither new nor junk, so the
                        // notice does not mention it.
                        if (arrival == Arrival::Expunged) {
                            markStale(entry.remote);
                            continue;
                        }
                        if (arrival == Arrival::Junk)
                            ++junkCount;
                        else
                            ++newCount;
                        // The flags change only once the message has been received. If receiving
                        // throws, the reservation stays on the entry and the next run tries again.
                        entry.remote->removeUserFlag(ZReceptionReservationFlag);
                        entry.remote->addUserFlag(ZReceivedFlag);
                    } catch (const ZException &e) {
                        if (isRemovedMessage(e))
                            continue;
                        // Kept instead of thrown at once, so that the counters are reset and the
                        // notice posted for what did arrive. If the third of five messages fails,
                        // the status ends at 2/5 and the notice covers the first two.
                        loopFailure = std::current_exception();
                        break;
                    } catch (...) {
                        loopFailure = std::current_exception();
                        break;
                    }
                }
                resetProgressCounters();
                notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Receiving messages (%lu/%lu)..."),
                                                quint64(done), quint64(toReceive.size()));
                postNoticeForCounts(newCount, junkCount, checkDate);
                // Goes to the outer catch, which means that the reserved deletions are not started
                // after a failed download.
                if (loopFailure)
                    std::rethrow_exception(loopFailure);
            }
            if (!toDelete.isEmpty()) {
                notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Deleting %lu messages..."),
                                                quint64(toDelete.size()));
                // Each message is flagged and expunged by itself, so an error halfway leaves the
                // earlier ones done and their entries already marked stale.
                for (const RemoteEntry &entry : toDelete) {
                    if (const auto message = folder->messageWithUID(entry.uid, entry.number)) {
                        try {
                            message->addSystemFlags(ZFlags::Deleted);
                            folder->expungeMessages({message});
                        } catch (const ZException &e) {
                            if (!isRemovedMessage(e))
                                throw;
                        }
                    }
                    // Reached when the message was deleted just now and also when it was already
                    // gone; an error other than a removed message skips it, and the entry keeps
                    // its reservation.
                    markStale(byUID.value(entry.uid));
                }
            }
        } catch (...) {
            holdFailure(failure, std::current_exception(), remoteMethodName);
            // Turns off the comparison, so no entry is judged missing from a listing read after a
            // failed step.
            reservationsDone = false;
        }
    }

    if (folder && reservationsDone) {
        try {
            // Still closed here when there was nothing to receive or delete.
            if (!folder->isOpened())
                folder->openWithMode(ZFolder::ReadWrite);
            // Starts as the server's whole listing; the loop strikes out each message that has an
            // entry, and what remains is new. With A, B and C on the server and entries for A, B
            // and D, D becomes stale and C stays in fresh.
            QList<std::shared_ptr<ZPOP3Message>> fresh;
            for (const auto &message : folder->messages())
                if (const auto pop = std::dynamic_pointer_cast<ZPOP3Message>(message))
                    fresh << pop;
            const auto uidList = account->UIDList();
            for (const auto &entry : entries) {
                if (stale.contains(entry))
                    continue;
                try {
                    const QString uid = ZPOP3Account::POP3UIDOfMessage(entry);
                    const auto server = folder->messageWithUID(uid, entry->messageNumber());
                    if (!server) {
                        markStale(entry);
                        continue;
                    }
                    // Compares pointers, so it relies on messageWithUID handing out the same
                    // object that messages() listed.
                    fresh.removeAll(server);
                    if (uidList && uidList->isReceivedForUID(uid))
                        entry->addUserFlag(ZReceivedFlag);
                } catch (const ZException &e) {
                    if (!isRemovedMessage(e))
                        throw;
                }
            }
            // From here on the engine serves only the new Remote entries, which are tested only if
            // the junk settings ask for it. The downloads above were given the engine regardless
            // of this setting.
            const auto junkSettings = ZJunkSortProperty::sharedProperty();
            if (!junkSettings || !junkSettings->usesForRemoteMessage())
                junk = nullptr;
            for (qsizetype i = 0; i < fresh.size(); ++i) {
                const auto &message = fresh.at(i);
                notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Updating messages (%lu/%lu)..."),
                                                quint64(i + 1), quint64(fresh.size()));
                try {
                    // The entry lists the message: its header, never its body.
                    message->setAllowsContentLoading(false);
                    message->addSystemFlags(ZFlags::Seen);
                    if (junk && junk->isJunkNewMessage(message))
                        message->addUserFlag(QStringLiteral("Junk"));
                    if (uidList && uidList->isReceivedForUID(message->UID()))
                        message->addUserFlag(ZReceivedFlag);
                    remote->appendMessages({message});
                    message->flushCache();
                } catch (const ZException &e) {
                    // A message that vanished is skipped, a vanished Remote folder ends the
                    // listing quietly, and anything else goes to the outer catch and is held.
                    if (isRemovedMessage(e))
                        continue;
                    if (isFolderGone(e))
                        break;
                    throw;
                }
            }
            if (folder->isOpened())
                folder->close(false);
        } catch (const ZException &e) {
            if (!isFolderGone(e))
                holdFailure(failure, std::current_exception(), remoteMethodName);
        } catch (...) {
            holdFailure(failure, std::current_exception(), remoteMethodName);
        }
    }

    if (store->isConnected()) {
        try {
            notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Closing connection..."));
            store->close();
        } catch (...) {
            holdFailure(failure, std::current_exception(), remoteMethodName);
        }
    }
    // Runs after a failure too, because the list holds only entries already found to be without a
    // server message or without a UID. They are flagged Deleted first and then expunged.
    try {
        if (!stale.isEmpty()) {
            remote->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), stale);
            remote->expungeMessages(stale);
        }
        if (remote->isOpened())
            remote->close(false);
    } catch (const ZException &e) {
        if (!isFolderGone(e))
            holdFailure(failure, std::current_exception(), remoteMethodName);
    } catch (...) {
        holdFailure(failure, std::current_exception(), remoteMethodName);
    }
    // Raised last, when the connection and the Remote folder have been dealt with.
    if (failure)
        std::rethrow_exception(failure);
}
