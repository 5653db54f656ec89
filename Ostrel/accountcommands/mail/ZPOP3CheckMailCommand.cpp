/*
 * Performs one mail check on a POP3 account: it compares the server's UIDs with the local UID
 * list, filters new messages by their headers, downloads the wanted ones and then deletes what may
 * leave the server. The UID list ties the steps together, since a UID recorded after a download
 * both prevents a second download and permits the deletion. Once connected, a failure is held
 * rather than thrown, so that closing, saving the UID list, the report and the notice still happen
 * before it is raised. Deletion must follow the downloads, and UIDs of messages deleted under the
 * leave-on-server settings are forgotten after the session has closed without failure.
 */
#include "Ostrel/accountcommands/mail/ZPOP3CheckMailCommand.h"

#include <QCoreApplication>
#include <exception>

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Ostrel/app/ZNonModalAlertPanel.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZPOP/store/ZPOP3Folder.h"
#include "ZPOP/store/ZPOP3Message.h"
#include "ZPOP/store/ZPOP3Store.h"
#include "ZPOP/uidlist/ZPOP3UIDList.h"

Z_DEFINE_CLASS(ZPOP3CheckMailCommand, ZPOP3AccountCommand, 0) {}

namespace {

const QString checkMethodName = QStringLiteral("-[ZPOP3CheckMailCommand doInvoke]");

// What the report shows of a message the filters decided on: its header
// block, never its body.
std::shared_ptr<ZMessage> headerOnlyCopyOf(ZMessage &message)
{
    // The header block is copied, so the report keeps it when the message's cache is flushed or
    // the message is expunged. A message without headers gets an empty block.
    const auto headers = message.headers();
    return std::make_shared<ZMessage>(nullptr, headers ? headers->copy() : std::make_shared<ZHeaders>(),
                                      QByteArray(""));
}

// Entries the list cannot track: downloading them would repeat at every
// check, so they stay on the server untouched.
void dropEntriesWithoutUID(ZPOP3UIDInfoList &infos)
{
    // Null entries go as well, which lets the later loops use each entry without testing it.
    infos.removeIf([](const std::shared_ptr<ZPOP3UIDInfo> &info) { return !info || info->UID().isEmpty(); });
}

} // namespace

ZPOP3CheckMailCommand::ZPOP3CheckMailCommand(std::shared_ptr<ZObject> account)
    : ZPOP3AccountCommand(std::move(account))
{
}

QString ZPOP3CheckMailCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while receiving messages.");
}

ZCommandScope ZPOP3CheckMailCommand::commandScope() const
{
    ZCommandScope scope = ZPOP3AccountCommand::commandScope();
    // The command then carries both the POP3 family's bit and its own.
    scope.family |= ZCommandFamily::POP3CheckMail;
    return scope;
}

void ZPOP3CheckMailCommand::protocolDidRetrieveDataOfLength(ZPOP3Protocol &, quint64 length)
{
    // The length is capped at the announced size, as a server's figure may be too low: 2050 bytes
    // of a 2000-byte message show as 2000. With an unknown size of 0 the progress stays at 0.
    setProcess(std::min(length, size()));
    notifyStatusDidChange();
}

void ZPOP3CheckMailCommand::doInvoke()
{
    // Taken before any network work, so the recorded check date is the start of the check, not its
    // end.
    const ZDate checkDate = ZDate::now();
    // An aborted command or a missing account ends quietly, without a notice or a new check date.
    const auto account = POP3Account();
    if (hasAborted() || !account)
        return;
    const std::shared_ptr<ZPOP3Store> store = account->POP3Store();
    // Set before connecting, so that abort() can already reach the store during the connection
    // attempt.
    setCurrentService(store);
    notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Preparing for receiving messages..."));
    const auto settings = account->POP3Property();
    const std::shared_ptr<ZFolder> inbox = account->localInboxFolder();
    const std::shared_ptr<ZPOP3UIDList> uidList = account->UIDList();
    if (!settings || !inbox || !uidList)
        throw ZException(NSInternalInconsistencyException,
                         QStringLiteral("The account \"%1\" has no local Inbox or UID list").arg(account->name()));
    const auto junk = junkEngine();

    // A failure up to and including the connection leaves at once: the UID list, the last check
    // date and the counts keep their former values.
    if (!store->isConnected()) {
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Connecting to the server \"%@\"..."),
                                        store->hostName());
        store->connect();
    }

    // From here on failures are collected in this variable, and the steps after the main block run
    // whether or not it is set.
    std::exception_ptr failure;
    ZPOP3UIDInfoList deleteInfos;
    ZMessageList nonReceivedLog;
    ZMessageList deletedLog;
    bool logsNonReceived = false;
    bool logsDeleted = false;
    quint64 newCount = 0;
    quint64 junkCount = 0;
    std::shared_ptr<ZPOP3Folder> folder;
    try {
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Searching for new messages..."));
        folder = std::dynamic_pointer_cast<ZPOP3Folder>(store->folderForName(ZPOP3InboxName));
        // The pointer is null both for a missing folder and for one that is not a ZPOP3Folder.
        if (!folder)
            throw ZException(ZFolderNotFoundException, QStringLiteral("No folder INBOX on the server"));
        if (!folder->isOpened())
            folder->openWithMode(ZFolder::ReadWrite);

        // Without a rule manager no filters run and neither kind of log is kept, so new messages
        // go straight to the download test.
        const auto rules = ZRuleManager::sharedRuleManager();
        logsNonReceived = rules && rules->logsNonReceivedMessages();
        logsDeleted = rules && rules->logsDeletedMessages();
        const qint64 activeFilters = rules ? rules->numberOfActiveFilters() : 0;

        ZPOP3UIDInfoList newInfos;
        ZPOP3LeaveOnServer leave;
        leave.leavesOnServer = settings->leavesOnServer();
        leave.leavesAwhile = settings->leavesAwhile();
        leave.daysOnServer = qint64(settings->daysOnServer());
        leave.deletesWhenEmptyTrash = settings->deletesWhenEmptyTrash();
        // Sorts the server's entries into those to look at and those due for deletion under the
        // settings gathered above. Both results are provisional: the filters and the downloads
        // still change them.
        uidList->parseUIDInfos(folder->UIDInfos(), &newInfos, &deleteInfos, leave);
        dropEntriesWithoutUID(newInfos);
        dropEntriesWithoutUID(deleteInfos);

        // The filters read headers only; what they leave is downloaded.
        QList<std::shared_ptr<ZPOP3Message>> wanted;
        QList<std::shared_ptr<ZPOP3Message>> filterDeleted;
        for (qsizetype i = 0; i < newInfos.size(); ++i) {
            const auto &info = newInfos.at(i);
            if (activeFilters > 0)
                notifyStatusDidChangeWithFormat(
                    ZLocalizedString("Command", "Applying filters to messages (%lu/%lu)..."), quint64(i + 1),
                    quint64(newInfos.size()));
            const auto message =
                std::dynamic_pointer_cast<ZPOP3Message>(folder->messageWithMessageNumber(info->messageNumber()));
            if (!message)
                continue;
            // The inner try covers one message, so one that vanished from the server is skipped
            // while the others go on.
            try {
                const QString &uid = info->UID();
                bool download = true;
                bool remove = false;
                bool decided = false;
                if (activeFilters > 0) {
                    // Keeps a filter from pulling in the body. Loading must be allowed again on
                    // both ways out, because a wanted message needs its body later.
                    message->setAllowsContentLoading(false);
                    try {
                        decided = rules->applyFiltersToMessage(message, &download, &remove);
                    } catch (...) {
                        message->setAllowsContentLoading(true);
                        throw;
                    }
                    message->setAllowsContentLoading(true);
                }
                // Without a filter's decision the message is wanted, whatever the download
                // variable says; with one, that variable counts. A UID already received is passed
                // over in either case.
                if (!decided || download) {
                    if (!uidList->isReceivedForUID(uid))
                        wanted << message;
                } else {
                    // The filter decides instead of the leave-on-server settings.
                    deleteInfos.removeAll(info);
                    if (remove) {
                        // Just noted here; the deletion waits until the downloads are finished.
                        filterDeleted << message;
                    } else if (logsNonReceived && !uidList->isReceivedForUID(uid) && !uidList->isLoggedForUID(uid)) {
                        nonReceivedLog << headerOnlyCopyOf(*message);
                        // Marks the UID as logged but not received. The message stays on the
                        // server, and the test above keeps it out of the report at the next check.
                        uidList->addUID(uid, false, true);
                    }
                }
                message->flushCache();
            } catch (const ZException &e) {
                if (!isRemovedMessage(e))
                    throw;
            }
        }

        // The sizes are summed before the first download, so the progress has a fixed end: 3000
        // and 5000 bytes give a total of 8000.
        quint64 total = 0;
        for (const auto &message : wanted)
            total += sizeOfMessage(*message);
        setSubtotal(0);
        setTotal(total);
        const auto protocol = std::dynamic_pointer_cast<ZPOP3Protocol>(store->protocol());
        if (protocol) {
            // The protocol now reports received bytes to protocolDidRetrieveDataOfLength(). Both
            // ways out of the download loop take the delegate off again.
            protocol->setDelegate(sharedSelf());
            protocol->setMonitorIncrements(progressIncrements());
        }
        qsizetype done = 0;
        try {
            for (qsizetype j = 0; j < wanted.size(); ++j) {
                const auto &message = wanted.at(j);
                try {
                    // Read before receiveMessage(), which flushes the message's cache and may let
                    // a rule expunge it.
                    const QString uid = message->UID();
                    message->addSystemFlags(ZFlags::Recent);
                    setSize(sizeOfMessage(*message));
                    notifyStatusDidChangeWithFormat(
                        ZLocalizedString("Command", "Receiving messages (%lu/%lu,  %@ KB)..."), quint64(j + 1),
                        quint64(wanted.size()), QString::asprintf("%01.1f", double(size()) / 1024.0));
                    const Arrival arrival = receiveMessage(message, inbox, junk, rules);
                    // Recorded whatever a rule did with it: it arrived and is
                    // never downloaded again.
                    uidList->addUID(uid);
                    // A message that a rule expunged adds to neither count, though it counts as
                    // done below.
                    if (arrival == Arrival::Junk)
                        ++junkCount;
                    else if (arrival == Arrival::New)
                        ++newCount;
                    ++done;
                } catch (const ZException &e) {
                    // A vanished message is logged and skipped without recording its UID. Another
                    // failure ends the downloads and also skips the deletions below.
                    if (!isRemovedMessage(e))
                        throw;
                    ZLog("%@: %@", checkMethodName, e.reason());
                }
            }
        } catch (...) {
            // The protocol must not keep calling this command after the downloads, even when they
            // fail.
            if (protocol)
                protocol->setDelegate(nullptr);
            throw;
        }
        if (protocol)
            protocol->setDelegate(nullptr);
        // The closing status can show fewer than were wanted, such as 4 of 5 when one message
        // vanished.
        if (!wanted.isEmpty()) {
            resetProgressCounters();
            notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Receiving messages (%lu/%lu)..."),
                                            quint64(done), quint64(wanted.size()));
        }

        // Only what arrived goes from the server: a message whose download
        // was refused (gone meanwhile, or a server fault) would otherwise be
        // deleted without ever having been received.
        deleteInfos.removeIf(
            [&](const std::shared_ptr<ZPOP3UIDInfo> &info) { return !uidList->isReceivedForUID(info->UID()); });
        if (deleteInfos.size() + filterDeleted.size() > 0)
            notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Deleting %lu messages..."),
                                            quint64(deleteInfos.size() + filterDeleted.size()));
        for (const auto &message : filterDeleted) {
            try {
                // The UID and the header copy are taken while the message can still be read,
                // before the flush and the expunge.
                const QString uid = message->UID();
                // A message that was received earlier is deleted without a report entry, as the
                // report lists mail that did not arrive.
                if (logsDeleted && !uidList->isReceivedForUID(uid))
                    deletedLog << headerOnlyCopyOf(*message);
                message->flushCache();
                message->addSystemFlags(ZFlags::Deleted);
                folder->expungeMessages({message});
                uidList->removeUID(uid);
            } catch (const ZException &e) {
                if (!isRemovedMessage(e))
                    throw;
            }
        }
        // These messages are flagged first and expunged together in one call, unlike the filtered
        // ones above, which go one at a time.
        ZMessageList toDelete;
        for (const auto &info : deleteInfos) {
            try {
                const auto message = folder->messageWithMessageNumber(info->messageNumber());
                if (!message)
                    continue;
                message->addSystemFlags(ZFlags::Deleted);
                toDelete << message;
            } catch (const ZException &e) {
                if (!isRemovedMessage(e))
                    throw;
            }
        }
        if (!toDelete.isEmpty())
            folder->expungeMessages(toDelete);
    } catch (...) {
        holdFailure(failure, std::current_exception(), checkMethodName);
    }

    // Each clean-up step has its own try, so a folder that fails to close does not keep the
    // connection open.
    try {
        if (folder && folder->isOpened())
            folder->close(false);
    } catch (...) {
        holdFailure(failure, std::current_exception(), checkMethodName);
    }
    try {
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Closing connection..."));
        store->close();
    } catch (...) {
        holdFailure(failure, std::current_exception(), checkMethodName);
    }
    // Only a run without failure knows the deleted messages went: QUIT ends
    // the session that removes them.
    if (!failure)
        for (const auto &info : deleteInfos)
            uidList->removeUID(info->UID());
    // Saved after a failed run too: the UIDs of messages that did arrive before the failure must
    // survive, or the next check would download them again.
    uidList->archive();

    // The report is filed after the connection is closed, so slow rules do not hold the server
    // session. It can cover a failed run as well, with what was logged until then.
    if (logsNonReceived || logsDeleted) {
        try {
            fileFilterReport(nonReceivedLog, deletedLog, inbox);
        } catch (...) {
            holdFailure(failure, std::current_exception(), checkMethodName);
        }
    }

    // The date and counts are also stored after a held failure, and the notice announces what
    // arrived before it.
    account->setLastCheckDate(checkDate);
    account->setLastNewCount(newCount);
    account->setLastJunkCount(junkCount);
    postNoticeForCounts(newCount, junkCount, checkDate);

    // Raised last, once the state is saved and the user is told of new mail. The alert is
    // dismissed after a run without failure, in a queued call that holds the account pointer until
    // it runs.
    if (failure)
        std::rethrow_exception(failure);
    // A check that worked ends the alert kept for the account's last failure.
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            application, [account] { ZNonModalAlertPanel::dismissPanelForObject(account.get()); },
            Qt::QueuedConnection);
}
