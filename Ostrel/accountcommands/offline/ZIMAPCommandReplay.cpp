#include "Ostrel/accountcommands/offline/ZIMAPCommandReplay.h"

#include <QTimeZone>
#include <cmath>

#include "Ostrel/accountcommands/imap/ZIMAPAppendMessagesCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPUIDMessageCommands.h"
#include "Ostrel/accountcommands/imap/ZIMAPUIDSearchCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPUpdateMessagesCommand.h"
#include "Ostrel/accountcommands/offline/ZIMAPArrivalCommands.h"
#include "Ostrel/accountcommands/offline/ZIMAPCommandCache.h"
#include "Ostrel/accountcommands/base/ZIMAPCommandErrors.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/imap/ZIMAPFlagCaches.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/jobs/ZMainThreadQuestion.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/mailbox/ZIMAPAppendUID.h"
#include "ZIMAP/mailbox/ZIMAPCopyUID.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZIMAP/wire/ZIMAPDateTime.h"
#include "ZIMAP/wire/ZIMAPFlags.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/service/ZLiteral.h"
#include "ZMessage/service/ZMessagingExceptions.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZFolderProperty.h"
#include "ZNet/ZNetExceptions.h"
#include "ZBasic/streams/ZStream.h"

namespace {

const QString replayNullMessageID = QStringLiteral("<null>");

std::optional<ZDate> replayDateOf(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<ZDate>())
        return value.value<ZDate>();
    return std::nullopt;
}

bool replayIsConnectionLevel(const ZException &e)
{
    for (const QString &name : {ZUserAbortException, ZUnknownHostException, ZTLSNotSupportedException,
                                ZAuthNotSupportedException, ZAuthenticateFailedException, ZMessagingException,
                                ZProtocolConnectionException})
        if (zb::isName(e, name))
            return true;
    return false;
}

} // namespace

ZIMAPCommandReplay::ZIMAPCommandReplay(ZIMAPCommandCache &cache, std::unique_lock<std::mutex> &lock,
                                       std::shared_ptr<ZIMAPAccount> account, std::shared_ptr<ZIMAPStore> store)
    : m_cache(cache), m_lock(lock), m_account(std::move(account)), m_store(std::move(store))
{
}

void ZIMAPCommandReplay::save(bool durable)
{
    for (const qint64 temporaryUID : std::as_const(m_filesToRemove))
        m_cache.removeMessageFileAfterSync(temporaryUID);
    m_filesToRemove.clear();
    m_cache.checkpoint(durable);
    if (durable) {
        m_madeSinceSync.clear();
        m_syncedHere = true;
    }
}

bool ZIMAPCommandReplay::madeSinceSync(const ZIMAPCommandArgument &argument) const
{
    // What an earlier process made may still be only in the page cache.
    if (!m_syncedHere)
        return true;
    if (!argument.UIDSet())
        return false;
    const QList<quint64> numbers = argument.UIDSet()->allNumbers();
    return std::any_of(numbers.begin(), numbers.end(),
                       [&](quint64 temporaryUID) { return m_madeSinceSync.contains(qint64(temporaryUID)); });
}

QList<ZIMAPCommandArgument::Ref> ZIMAPCommandReplay::groupedByFolder(const QList<ZIMAPCommandArgument::Ref> &steps)
{
    // How far ahead a step is looked for: bounds the work on a long log.
    constexpr qsizetype lookahead = 64;
    // The folder a step selects on the server; an append selects none.
    const auto selects = [](const ZIMAPCommandArgument &step) {
        return step.type() == ZIMAPCommandArgument::Append ? QString() : step.folderName();
    };
    QList<ZIMAPCommandArgument::Ref> grouped;
    grouped.reserve(steps.size());
    std::vector<bool> taken(size_t(steps.size()), false);
    qsizetype head = 0;
    QString selected;
    while (head < steps.size()) {
        qsizetype pick = head;
        if (const QString first = selects(*steps[head]); !selected.isEmpty() && !first.isEmpty() && first != selected) {
            QSet<QString> passed;
            qsizetype looked = 0;
            for (qsizetype j = head; j < steps.size() && looked < lookahead; ++j) {
                if (taken[size_t(j)])
                    continue;
                ++looked;
                const ZIMAPCommandArgument &step = *steps[j];
                const QString from = step.folderName();
                const QString to = step.destinationFolderName();
                // The first step on the selected folder: the ones after it
                // must wait for it.
                if (from == selected || to == selected) {
                    if (selects(step) == selected && !passed.contains(from) && (to.isEmpty() || !passed.contains(to)))
                        pick = j;
                    break;
                }
                if (!from.isEmpty())
                    passed.insert(from);
                if (!to.isEmpty())
                    passed.insert(to);
            }
        }
        taken[size_t(pick)] = true;
        grouped << steps[pick];
        if (const QString folder = selects(*steps[pick]); !folder.isEmpty())
            selected = folder;
        while (head < steps.size() && taken[size_t(head)])
            ++head;
    }
    return grouped;
}

namespace {

// How often the steps in this order make the server select another folder.
qsizetype replaySelections(const QList<ZIMAPCommandArgument::Ref> &steps)
{
    qsizetype count = 0;
    QString selected;
    for (const auto &step : steps)
        if (step->type() != ZIMAPCommandArgument::Append && step->folderName() != selected) {
            selected = step->folderName();
            ++count;
        }
    return count;
}

} // namespace

void ZIMAPCommandReplay::groupStepsByFolder()
{
    // The log in a new order is rewritten and synced once: worth it only
    // when it spares more round trips than a sync costs.
    constexpr qsizetype fewestSpared = 32;
    QList<ZIMAPCommandArgument::Ref> grouped = groupedByFolder(m_cache._arguments);
    if (replaySelections(grouped) + fewestSpared > replaySelections(m_cache._arguments))
        return;
    m_cache._arguments = std::move(grouped);
    m_cache.markRewritten();
}

void ZIMAPCommandReplay::run()
{
    groupStepsByFolder();
    while (!m_cache._arguments.isEmpty()) {
        const ZIMAPCommandArgument::Ref argument = m_cache._arguments.first();
        m_failedTemporaryUID = -1;
        // Deleting or moving away a message this replay made: the record of
        // the step that made it is synced first, so that no lost record
        // makes a later replay look for a copy this step takes away (and,
        // not finding it, send it again).
        if ((argument->type() == ZIMAPCommandArgument::Expunge || argument->type() == ZIMAPCommandArgument::Move)
            && argument->isTemporaryUID() && madeSinceSync(*argument)) {
            save(true);
        }
        try {
            perform(argument);
        } catch (const ZException &e) {
            handleFailure(argument, e);
        }
        // Every folder a step touched, its source too: the mirror of a
        // process killed before it wrote out its indices may still show a
        // message moved or deleted offline, or lack a copy.
        enqueueUpdate(argument->folderName());
        enqueueUpdate(argument->destinationFolderName());
        if (!m_cache._arguments.isEmpty() && m_cache._arguments.first() == argument)
            m_cache.finishFirstSteps(1);
        // The mark stays: it may cover the steps that follow.
        if (m_cache._arguments.isEmpty())
            m_cache.forgetLearnedState();
        // A finished flag change or delete may be lost to a power cut and
        // repeats harmlessly; the sync before the next step that makes
        // messages, or the rewrite at the end, makes it last.
        save(false);
    }
}

void ZIMAPCommandReplay::perform(const ZIMAPCommandArgument::Ref &argument)
{
    switch (argument->type()) {
    case ZIMAPCommandArgument::Store: performStore(*argument); break;
    case ZIMAPCommandArgument::Copy:
    case ZIMAPCommandArgument::Move: performCopyOrMove(*argument); break;
    case ZIMAPCommandArgument::Expunge: performDelete(*argument); break;
    case ZIMAPCommandArgument::Append: performAppend(*argument); break;
    default: break;
    }
}

void ZIMAPCommandReplay::handleFailure(const ZIMAPCommandArgument::Ref &argument, const ZException &e)
{
    if (replayIsConnectionLevel(e))
        throw e;
    if (zb::isName(e, ZFolderNotFoundException) || zb::isName(e, ZIMAPUIDValidityMismatchException)) {
        // The folder went away or was renumbered: its logged steps would
        // reach nothing or other messages; the update restores the mirror.
        const QString folder = argument->type() == ZIMAPCommandArgument::Append
                                   ? argument->destinationFolderName()
                                   : argument->folderName();
        ZLog("%@: %@", argument->description(), e.reason());
        QList<ZIMAPCommandArgument::Ref> kept{argument};
        for (qsizetype i = 1; i < m_cache._arguments.size(); ++i) {
            const auto &later = m_cache._arguments[i];
            if (later->type() == ZIMAPCommandArgument::Append || later->folderName() != folder)
                kept << later;
        }
        m_cache._arguments = kept;
        m_cache.markRewritten();
        enqueueUpdate(folder);
        return;
    }
    if (!zb::isName(e, ZProtocolCommandFailedException) && !zb::isName(e, ZProtocolBadCommandException))
        throw e;
    switch (ask(e.reason())) {
    case Answer::Skip:
        break;
    case Answer::Reset: {
        // Messages written offline are never lost: the appends stay, with
        // their files; every other step goes.
        QList<ZIMAPCommandArgument::Ref> kept{argument};
        for (qsizetype i = 1; i < m_cache._arguments.size(); ++i)
            if (m_cache._arguments[i]->type() == ZIMAPCommandArgument::Append)
                kept << m_cache._arguments[i];
        m_cache._arguments = kept;
        m_cache.markRewritten();
        break;
    }
    case Answer::Cancel:
        throw ZException(ZUserAbortException, ZLocalizedString("Command", "Aborted"));
    }
    // An append the server refused loses only the refused message; the
    // ones after it are sent on.
    if (argument->type() == ZIMAPCommandArgument::Append && m_failedTemporaryUID > 0 && argument->destinationUIDSet()) {
        auto rest = argument->destinationUIDSet()->mutableCopy();
        rest->removeNumber(quint64(m_failedTemporaryUID));
        m_filesToRemove << m_failedTemporaryUID;
        if (!rest->isEmpty()) {
            argument->setDestinationUIDSet(rest);
            m_cache._arguments.replace(0, ZIMAPCommandArgument::appendArgument(argument->destinationFolderName(), rest));
            m_cache.markRewritten();
        }
    }
}

ZIMAPCommandReplay::Answer ZIMAPCommandReplay::ask(const QString &reason)
{
    ZSystemAlert::Request request;
    request.header = zFormat("[%@] %@", m_account->name(),
                             ZLocalizedString("Command", "Error occurred while performing offline operations."));
    request.message =
        zFormat(ZLocalizedString("Command", "%@\n\nClick Reset to delete all unfinished operations and take this "
                                            "account online, or click Cancel to stop this process. Click Skip to "
                                            "ignore this error and allow any unfinished operations to continue."),
                reason);
    request.defaultButton = ZLocalizedString("Command", "Reset");
    request.alternateButton = ZLocalizedString("Command", "Skip");
    request.otherButton = ZLocalizedString("Common", "Cancel");
    // The main thread may want the cache (a recording on it waits for the
    // lock): it is never held while the user thinks.
    m_lock.unlock();
    ZSystemAlert::Response response = ZSystemAlert::Response::Cancel;
    try {
        response = zb::askOnMainThread<ZSystemAlert::Response>(
            [request] {
                return ZSystemAlert::displayAlert(request.header, request.message, request.defaultButton,
                                                  request.alternateButton, request.otherButton);
            },
            ZSystemAlert::Response::Cancel);
    } catch (...) {
        m_lock.lock();
        throw;
    }
    m_lock.lock();
    switch (response) {
    case ZSystemAlert::Response::Default: return Answer::Reset;
    case ZSystemAlert::Response::Alternate: return Answer::Skip;
    default: return Answer::Cancel;
    }
}

void ZIMAPCommandReplay::invokeInline(const std::shared_ptr<ZCommand> &command)
{
    auto *accountCommand = dynamic_cast<ZIMAPAccountCommand *>(command.get());
    if (accountCommand)
        accountCommand->setCurrentService(m_store);
    command->setPostsStatusChangedNotifications(false);
    command->setRaisesUserAbortException(true);
    try {
        command->invoke();
    } catch (...) {
        if (accountCommand)
            accountCommand->setCurrentService(nullptr);
        throw;
    }
    if (accountCommand)
        accountCommand->setCurrentService(nullptr);
}

void ZIMAPCommandReplay::enqueueUpdate(const QString &folderName)
{
    if (!folderName.isEmpty())
        ZIMAPUpdateMessagesCommand::enqueueCommandWithAccount(m_account, folderName);
}

ZIMAPCommandArgument::Set ZIMAPCommandReplay::realUIDs(const ZIMAPCommandArgument::Set &temporaryUIDs, bool coalesce,
                                                       const QString &folderName)
{
    if (!temporaryUIDs)
        return nullptr;
    auto found = ZMutableSequenceSet::sequenceSet();
    std::optional<std::shared_ptr<ZSequenceSet>> range;
    for (const quint64 temporaryUID : temporaryUIDs->allNumbers()) {
        const QString k = QString::number(temporaryUID);
        if (m_cache._UIDs.contains(k)) {
            found->appendNumber(m_cache._UIDs.value(k).toULongLong());
            continue;
        }
        if (!m_cache._messageIDs.contains(k))
            continue;
        const QVariantList record = m_cache._messageIDs.value(k).toList();
        m_cache.forgetMessageID(qint64(temporaryUID));
        const QString messageID = record.value(0).toString();
        std::optional<ZDate> date;
        qint64 UIDNext = -1;
        for (qsizetype i = 1; i < record.size(); ++i) {
            if (const std::optional<ZDate> given = replayDateOf(record[i]))
                date = given;
            else if (record[i].typeId() == QMetaType::LongLong || record[i].typeId() == QMetaType::Int)
                UIDNext = record[i].toLongLong();
        }
        if (messageID.isEmpty() || messageID == replayNullMessageID) {
            // A date alone could name another message.
            ZLog("No message corresponding to Message-ID %@ and INTERNALDATE '%@' was identified in '%@'",
                 replayNullMessageID, date ? zimap::IMAPDateTimeDescriptionWithTimeZone(*date, QTimeZone::utc()) : QString(),
                 folderName);
            continue;
        }
        // The step that made the copy recorded where the server's UIDs
        // stood; a log without it searches above the mirror's last UID.
        std::shared_ptr<ZSequenceSet> above;
        if (UIDNext > 0) {
            above = ZSequenceSet::sequenceSetWithNumbersInRange(quint64(UIDNext), ZSequenceSet::maxNumber);
        } else {
            if (!range) {
                qint64 last = -1;
                const auto mirror = m_account->localStore()->folderForName(folderName);
                if (const auto property = mirror ? mirror->property() : nullptr)
                    last = ostrel::UIDLast(*property);
                range = ZSequenceSet::sequenceSetWithNumbersInRange(quint64(last < 0 ? 1 : last + 1),
                                                                    ZSequenceSet::maxNumber);
            }
            above = *range;
        }
        auto search = std::make_shared<ZIMAPUIDSearchCommand>(m_account, folderName, above, messageID, date);
        invokeInline(search);
        // "n:*" also names the last message when it lies below n.
        QList<qint64> matched = search->matchedUIDs();
        matched.removeIf([&](qint64 uid) { return uid < qint64(above->firstNumber()); });
        if (matched.size() == 1) {
            found->appendNumber(quint64(matched.first()));
            m_cache.learnUID(qint64(temporaryUID), matched.first());
        } else {
            ZLog("No message corresponding to Message-ID %@ and INTERNALDATE '%@' was identified in '%@'", messageID,
                 date ? zimap::IMAPDateTimeDescriptionWithTimeZone(*date, QTimeZone::utc()) : QString(), folderName);
        }
    }
    if (coalesce)
        found->coalesce();
    return found;
}

void ZIMAPCommandReplay::performStore(const ZIMAPCommandArgument &argument)
{
    const auto UIDs = argument.isTemporaryUID() ? realUIDs(argument.UIDSet(), true, argument.folderName())
                                                : argument.UIDSet();
    if (!UIDs || UIDs->isEmpty())
        return;
    auto flagsToAdd = argument.flagsToAdd() ? ZFlags::flagsWithFlags(argument.flagsToAdd().get()) : nullptr;
    auto flagsToRemove = argument.flagsToRemove() ? ZFlags::flagsWithFlags(argument.flagsToRemove().get()) : nullptr;
    invokeInline(std::make_shared<ZIMAPUIDStoreCommand>(m_account, argument.folderName(), UIDs, flagsToAdd,
                                                        flagsToRemove));
}

void ZIMAPCommandReplay::performDelete(const ZIMAPCommandArgument &argument)
{
    const auto UIDs = argument.isTemporaryUID() ? realUIDs(argument.UIDSet(), true, argument.folderName())
                                                : argument.UIDSet();
    if (!UIDs || UIDs->isEmpty())
        return;
    invokeInline(std::make_shared<ZIMAPDeleteUIDMessagesCommand>(m_account, argument.folderName(), UIDs));
}
