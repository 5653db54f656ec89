// The replay of copies, moves and appends: the steps that make messages on
// the server, each marked in flight with the destination's UIDNEXT before it
// is sent, so that after a crash the copies it made are found and adopted,
// never made twice.

#include "Ostrel/accountcommands/offline/ZIMAPCommandReplay.h"

#include <cmath>

#include "Ostrel/accountcommands/imap/ZIMAPAppendMessagesCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPUIDMessageCommands.h"
#include "Ostrel/accountcommands/offline/ZIMAPArrivalCommands.h"
#include "Ostrel/accountcommands/offline/ZIMAPCommandCache.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/imap/ZIMAPFlagCaches.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/store/ZFolderNames.h"
#include "Ostrel/accountcommands/base/ZIMAPCommandErrors.h"
#include "ZBasic/streams/ZStream.h"
#include "ZIMAP/mailbox/ZIMAPAppendUID.h"
#include "ZIMAP/mailbox/ZIMAPCopyUID.h"
#include "ZIMAP/wire/ZIMAPFlags.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/service/ZLiteral.h"
#include "ZMessage/store/ZFolderProperty.h"
#include "ZMessage/store/ZStore.h"

namespace {

const QString transferNullMessageID = QStringLiteral("<null>");

class ZReplayFileLiteral : public ZLiteral {
public:
    explicit ZReplayFileLiteral(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    quint64 length() const override { return quint64(m_bytes.size()); }
    void writeToStream(ZStream &stream) override { stream.writeBytes(m_bytes.constData(), length()); }

private:
    const QByteArray m_bytes;
};

std::optional<ZDate> transferDateOf(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<ZDate>())
        return value.value<ZDate>();
    return std::nullopt;
}

QString transferMessageIDOfFile(const QVariantMap &file)
{
    const QString messageID = file.value(QStringLiteral("Message-ID")).toString();
    return messageID.isEmpty() ? transferNullMessageID : messageID;
}

QString transferFlagsCacheKey(const QVariantMap &file)
{
    const std::optional<ZDate> date = transferDateOf(file.value(QStringLiteral("Date")));
    if (!date)
        return transferMessageIDOfFile(file);
    return QStringLiteral("%1 %2").arg(transferMessageIDOfFile(file)).arg(qint64(std::floor(date->timeIntervalSince1970())));
}

// What finds the server's copy without a UID answer: its Message-ID, its
// date when known, and the destination's UIDNEXT before the step (the copy
// lies at or above it).
QVariantList transferMessageIDRecord(const QVariantMap &file, qint64 UIDNext)
{
    QVariantList record{transferMessageIDOfFile(file)};
    if (const std::optional<ZDate> date = transferDateOf(file.value(QStringLiteral("Date"))))
        record << QVariant::fromValue(*date);
    if (UIDNext > 0)
        record << UIDNext;
    return record;
}

// The flags of the file the destination will not keep, as a flag list;
// empty when none.
QString transferUnkeptFlagList(const QVariantMap &file, const std::shared_ptr<ZFlags> &permanentFlags)
{
    const QVariant flags = file.value(QStringLiteral("Flags"));
    if (flags.typeId() != QMetaType::QString)
        return QString();
    std::shared_ptr<ZFlags> unkept;
    ZIMAPSplitFlagsByPermanentFlags(zimap::flagsWithFlagList(flags.toString()), permanentFlags, nullptr, &unkept);
    return unkept ? zimap::IMAP_flagList(*unkept) : QString();
}

ZIMAPArrivalSearchCommand::Wanted transferWantedOf(const QVariantMap &file)
{
    ZIMAPArrivalSearchCommand::Wanted wanted;
    wanted.messageID = file.value(QStringLiteral("Message-ID")).toString();
    wanted.date = transferDateOf(file.value(QStringLiteral("Date")));
    const QVariant size = file.value(QStringLiteral("Size"));
    wanted.size = size.isValid() ? size.toLongLong() : -1;
    wanted.headerDigest = ZIMAPCommandCache::headerDigestOfFile(file);
    return wanted;
}

const QString transferInFlightType = QStringLiteral("Type");
const QString transferInFlightFolder = QStringLiteral("Folder");
const QString transferInFlightUIDNext = QStringLiteral("UIDNext");
const QString transferInFlightTemporaryUID = QStringLiteral("TemporaryUID");
// A mark over several steps: the UIDNEXT of each destination before the
// first of them, and the temporary UIDs of every message they make.
const QString transferInFlightUIDNexts = QStringLiteral("UIDNexts");
const QString transferInFlightTemporaryUIDs = QStringLiteral("TemporaryUIDs");
// Steps under one mark at most: a crash costs one search per marked step
// left.
constexpr qsizetype markedStepsLimit = 256;

// What tells a message's server copy from the others: its Message-ID, or
// without one its size and date (key), and its header lines where the file
// keeps or names them (digest); an empty key when the search could not find
// it.
struct TransferIdentity {
    QString key;
    QByteArray digest;
};

TransferIdentity transferIdentityOf(const QVariantMap &file)
{
    const QString messageID = file.value(QStringLiteral("Message-ID")).toString();
    if (!messageID.isEmpty())
        return {QStringLiteral("M ") + messageID, {}};
    const std::optional<ZDate> date = transferDateOf(file.value(QStringLiteral("Date")));
    const QVariant size = file.value(QStringLiteral("Size"));
    if (!date || !size.isValid())
        return {};
    return {QStringLiteral("S %1 %2").arg(size.toLongLong()).arg(qint64(std::floor(date->timeIntervalSince1970()))),
            ZIMAPCommandCache::headerDigestOfFile(file)};
}

// The identities of one destination's messages under a mark: by key, the
// digests seen (an empty one for a message without).
using TransferIdentities = QHash<QString, QSet<QByteArray>>;

// Whether a search could take one message for the other: same key, and
// digests that do not tell them apart (equal, or one unknown).
bool transferConfusable(const TransferIdentities &seen, const TransferIdentity &identity)
{
    const auto digests = seen.constFind(identity.key);
    if (digests == seen.constEnd())
        return false;
    return identity.digest.isEmpty() || digests->contains(QByteArray()) || digests->contains(identity.digest);
}

} // namespace

void ZIMAPCommandReplay::noteFlags(const QString &folderName, const QVariantMap &byUID, const QVariantMap &byKey)
{
    if (byUID.isEmpty() && byKey.isEmpty())
        return;
    const auto folder = m_account->localStore()->folderForName(folderName);
    const auto property = folder ? folder->property() : nullptr;
    if (!property)
        return;
    if (!byUID.isEmpty())
        ostrel::addUIDFlagsCache(*property, byUID);
    if (!byKey.isEmpty())
        ostrel::addFlagsCache(*property, byKey);
    property->synchronize();
}

void ZIMAPCommandReplay::removeTemporaryCopies(const QString &folderName, const QList<qint64> &temporaryUIDs)
{
    // The server's copy replaces the mirror's when the folder is updated;
    // until then the message shows once, from the mirror. Rewriting a
    // mirror folder per step would cost more than the step: the copies go
    // together before the log is next rewritten (the journal keeps them).
    m_cache.removeTemporaryCopiesLater(folderName, temporaryUIDs);
    for (const qint64 temporaryUID : temporaryUIDs)
        m_madeSinceSync.insert(temporaryUID);
}

bool ZIMAPCommandReplay::coveredByMark(qint64 type, const QString &folderName,
                                       const QList<qint64> &temporaryUIDs) const
{
    const QVariantMap &mark = m_cache._inFlight;
    if (temporaryUIDs.isEmpty())
        return false;
    if (mark.contains(transferInFlightType)) {
        // One step, as logs written before marks covered several say it.
        if (mark.value(transferInFlightType).toLongLong() != type
            || mark.value(transferInFlightFolder).toString() != folderName)
            return false;
        return type != ZIMAPCommandArgument::Append
               || (temporaryUIDs.size() == 1
                   && mark.value(transferInFlightTemporaryUID).toLongLong() == temporaryUIDs.first());
    }
    if (!mark.value(transferInFlightUIDNexts).toMap().contains(folderName))
        return false;
    QSet<qint64> covered;
    for (const QVariant &number : mark.value(transferInFlightTemporaryUIDs).toList())
        covered.insert(number.toLongLong());
    return std::all_of(temporaryUIDs.begin(), temporaryUIDs.end(),
                       [&](qint64 temporaryUID) { return covered.contains(temporaryUID); });
}

bool ZIMAPCommandReplay::markedHere(const QList<qint64> &temporaryUIDs) const
{
    return std::any_of(temporaryUIDs.begin(), temporaryUIDs.end(),
                       [&](qint64 temporaryUID) { return m_markedHere.contains(temporaryUID); });
}

qint64 ZIMAPCommandReplay::markedUIDNext(const QString &folderName) const
{
    const QVariantMap &mark = m_cache._inFlight;
    if (mark.contains(transferInFlightType))
        return mark.value(transferInFlightFolder).toString() == folderName
                   ? mark.value(transferInFlightUIDNext).toLongLong()
                   : -1;
    return mark.value(transferInFlightUIDNexts).toMap().value(folderName, qint64(-1)).toLongLong();
}

void ZIMAPCommandReplay::noteArrivals(const QString &folderName, qint64 largestUID)
{
    m_knownFolders.insert(folderName);
    // Without the server's UIDs the next mark asks for UIDNEXT again: one
    // remembered from before would put this step's copies above it.
    if (largestUID > 0)
        m_nextUID[folderName] = std::max(m_nextUID.value(folderName, 1), largestUID + 1);
    else
        m_nextUID.remove(folderName);
}

void ZIMAPCommandReplay::markBatchFrom(qsizetype first)
{
    // After a crash every marked step is looked for above its destination's
    // UIDNEXT: a step whose copies cannot be told from those of an earlier
    // marked step (same Message-ID, or without one same size and date and
    // header lines not known to differ) ends the batch. A move or delete of
    // messages made offline does not: run() syncs what made them first.
    QStringList folders;
    QHash<QString, TransferIdentities> seen;
    QVariantList covered;
    qsizetype steps = 0;
    for (qsizetype i = first; i < m_cache._arguments.size() && steps < markedStepsLimit; ++i) {
        const ZIMAPCommandArgument &step = *m_cache._arguments[i];
        const qint64 type = step.type();
        if (type != ZIMAPCommandArgument::Copy && type != ZIMAPCommandArgument::Move
            && type != ZIMAPCommandArgument::Append)
            continue;
        const QString to = step.destinationFolderName();
        if (to.isEmpty() || !step.destinationUIDSet())
            continue;
        TransferIdentities &taken = seen[to];
        bool clash = false;
        QVariantList numbers;
        TransferIdentities identities;
        for (const quint64 number : step.destinationUIDSet()->allNumbers()) {
            const TransferIdentity identity = transferIdentityOf(m_cache.readMessageFile(qint64(number)));
            if (!identity.key.isEmpty()
                && (transferConfusable(taken, identity) || transferConfusable(identities, identity))) {
                clash = true;
                // An append is marked message by message: the ones before
                // the clash go in.
                if (type == ZIMAPCommandArgument::Append)
                    break;
            }
            if (!identity.key.isEmpty())
                identities[identity.key].insert(identity.digest);
            numbers << qint64(number);
        }
        // The first step goes in whole: it is sent next in any case, as
        // before marks covered several.
        if (clash && !(covered.isEmpty() && type != ZIMAPCommandArgument::Append)) {
            if (type == ZIMAPCommandArgument::Append && !numbers.isEmpty()) {
                covered << numbers;
                if (!folders.contains(to))
                    folders << to;
            }
            break;
        }
        for (auto it = identities.cbegin(); it != identities.cend(); ++it)
            taken[it.key()].unite(it.value());
        covered << numbers;
        if (!folders.contains(to))
            folders << to;
        ++steps;
    }
    QVariantMap next;
    for (const QString &folder : std::as_const(folders)) {
        qint64 value = m_nextUID.value(folder, -1);
        if (value <= 0) {
            auto command = std::make_shared<ZIMAPUIDNextCommand>(m_account, folder);
            invokeInline(command);
            value = command->UIDNext();
            if (command->exists()) {
                m_knownFolders.insert(folder);
                m_nextUID[folder] = value;
            }
        }
        next.insert(folder, value);
    }
    m_cache.setInFlight({{transferInFlightUIDNexts, next}, {transferInFlightTemporaryUIDs, covered}});
    for (const QVariant &number : std::as_const(covered))
        m_markedHere.insert(number.toLongLong());
    // On disk before the first of these steps is sent: a crash after it
    // looks for their copies instead of sending them again.
    save(true);
}

bool ZIMAPCommandReplay::adoptTransferAfterCrash(const ZIMAPCommandArgument &argument,
                                                 const ZIMAPCommandArgument::Set &sources)
{
    const QList<quint64> destination =
        argument.destinationUIDSet() ? argument.destinationUIDSet()->allNumbers() : QList<quint64>();
    QList<qint64> temporaryUIDs;
    for (const quint64 number : destination)
        temporaryUIDs << qint64(number);
    // A step this replay marked has not been sent before: nothing to find.
    if (!coveredByMark(argument.type(), argument.destinationFolderName(), temporaryUIDs)
        || markedHere(temporaryUIDs))
        return false;
    const qint64 UIDNext = markedUIDNext(argument.destinationFolderName());
    QList<ZIMAPArrivalSearchCommand::Wanted> wanted;
    QList<QVariantMap> files;
    for (const quint64 temporaryUID : destination) {
        files << m_cache.readMessageFile(qint64(temporaryUID));
        wanted << transferWantedOf(files.last());
    }
    auto search = std::make_shared<ZIMAPArrivalSearchCommand>(
        m_account, argument.destinationFolderName(), UIDNext, wanted);
    invokeInline(search);
    const QList<qint64> found = search->foundUIDs();
    // A copy is all or nothing: one copy found means the step was done.
    if (std::all_of(found.begin(), found.end(), [](qint64 uid) { return uid < 0; }))
        return false;
    QVariantMap byUID;
    QList<qint64> done;
    for (qsizetype i = 0; i < destination.size(); ++i) {
        const qint64 temporaryUID = qint64(destination[i]);
        done << temporaryUID;
        m_filesToRemove << temporaryUID;
        if (found[i] > 0) {
            m_cache.learnUID(temporaryUID, found[i]);
            const QString unkept = transferUnkeptFlagList(files[i], nullptr);
            if (!unkept.isEmpty())
                byUID.insert(QString::number(found[i]), unkept);
        } else if (!files[i].isEmpty()) {
            m_cache.learnMessageID(temporaryUID,
                                   transferMessageIDRecord(files[i], UIDNext));
        }
    }
    noteFlags(argument.destinationFolderName(), byUID, {});
    removeTemporaryCopies(argument.destinationFolderName(), done);
    noteArrivals(argument.destinationFolderName(), -1);
    // A move whose copy was made only lacks its source's removal.
    if (argument.type() == ZIMAPCommandArgument::Move && sources && !sources->isEmpty()) {
        invokeInline(std::make_shared<ZIMAPDeleteUIDMessagesCommand>(m_account, argument.folderName(), sources));
        enqueueUpdate(argument.folderName());
    }
    enqueueUpdate(argument.destinationFolderName());
    return true;
}

void ZIMAPCommandReplay::performCopyOrMove(const ZIMAPCommandArgument &argument)
{
    const auto sources = argument.isTemporaryUID() ? realUIDs(argument.UIDSet(), false, argument.folderName())
                                                   : argument.UIDSet();
    if (!sources || sources->isEmpty())
        return;
    if (adoptTransferAfterCrash(argument, sources))
        return;
    QList<qint64> temporaryUIDs;
    if (argument.destinationUIDSet())
        for (const quint64 number : argument.destinationUIDSet()->allNumbers())
            temporaryUIDs << qint64(number);
    if (!coveredByMark(argument.type(), argument.destinationFolderName(), temporaryUIDs))
        markBatchFrom(0);
    const std::shared_ptr<ZIMAPUIDTransferCommand> command =
        argument.type() == ZIMAPCommandArgument::Move
            ? std::static_pointer_cast<ZIMAPUIDTransferCommand>(std::make_shared<ZIMAPMoveUIDMessagesCommand>(
                  m_account, argument.folderName(), sources, argument.destinationFolderName()))
            : std::static_pointer_cast<ZIMAPUIDTransferCommand>(std::make_shared<ZIMAPCopyUIDMessagesCommand>(
                  m_account, argument.folderName(), sources, argument.destinationFolderName()));
    invokeInline(command);
    const std::shared_ptr<ZFlags> permanent = argument.isTemporaryUID() ? nullptr : command->permanentFlags();
    const std::shared_ptr<ZIMAPCopyUID> copyUID = command->copyUID();
    const QList<quint64> source = sources->allNumbers();
    const QList<quint64> destination =
        argument.destinationUIDSet() ? argument.destinationUIDSet()->allNumbers() : QList<quint64>();
    QVariantMap byUID;
    QVariantMap byKey;
    QList<qint64> done;
    if (copyUID && source.size() == destination.size()) {
        const QMap<quint64, quint64> pairs = copyUID->dictionaryRepresentation();
        for (qsizetype i = 0; i < source.size(); ++i) {
            const qint64 temporaryUID = qint64(destination[i]);
            if (!pairs.contains(source[i]))
                continue;
            const qint64 real = qint64(pairs.value(source[i]));
            m_cache.learnUID(temporaryUID, real);
            done << temporaryUID;
            if (m_cache.hasMessageFile(temporaryUID)) {
                const QString unkept = transferUnkeptFlagList(m_cache.readMessageFile(temporaryUID), permanent);
                if (!unkept.isEmpty())
                    byUID.insert(QString::number(real), unkept);
                m_filesToRemove << temporaryUID;
            }
        }
    } else {
        for (const quint64 number : destination) {
            const qint64 temporaryUID = qint64(number);
            done << temporaryUID;
            if (!m_cache.hasMessageFile(temporaryUID))
                continue;
            const QVariantMap file = m_cache.readMessageFile(temporaryUID);
            m_cache.learnMessageID(temporaryUID,
                                   transferMessageIDRecord(file, markedUIDNext(argument.destinationFolderName())));
            const QString unkept = transferUnkeptFlagList(file, permanent);
            if (!unkept.isEmpty())
                byKey.insert(transferFlagsCacheKey(file), unkept);
            m_filesToRemove << temporaryUID;
        }
    }
    noteFlags(argument.destinationFolderName(), byUID, byKey);
    removeTemporaryCopies(argument.destinationFolderName(), done);
    qint64 largest = -1;
    if (copyUID && copyUID->destinationUIDSet() && !copyUID->destinationUIDSet()->isEmpty()
        && source.size() == destination.size())
        largest = qint64(copyUID->destinationUIDSet()->lastNumber());
    noteArrivals(argument.destinationFolderName(), largest);
    enqueueUpdate(argument.destinationFolderName());
}

bool ZIMAPCommandReplay::adoptAppendAfterCrash(ZIMAPCommandArgument &argument, qint64 temporaryUID,
                                               const QVariantMap &file)
{
    if (!coveredByMark(ZIMAPCommandArgument::Append, argument.destinationFolderName(), {temporaryUID})
        || m_markedHere.contains(temporaryUID))
        return false;
    auto search = std::make_shared<ZIMAPArrivalSearchCommand>(
        m_account, argument.destinationFolderName(), markedUIDNext(argument.destinationFolderName()),
        QList<ZIMAPArrivalSearchCommand::Wanted>{transferWantedOf(file)});
    invokeInline(search);
    const qint64 found = search->foundUIDs().value(0, -1);
    if (found <= 0)
        return false;
    finishAppended(argument, temporaryUID, found, file);
    return true;
}

void ZIMAPCommandReplay::finishAppended(ZIMAPCommandArgument &argument, qint64 temporaryUID, qint64 realUID,
                                        const QVariantMap &file)
{
    const QString folder = argument.destinationFolderName();
    if (realUID > 0) {
        m_cache.learnUID(temporaryUID, realUID);
        const QString unkept = transferUnkeptFlagList(file, nullptr);
        if (!unkept.isEmpty())
            noteFlags(folder, {{QString::number(realUID), unkept}}, {});
    } else {
        m_cache.learnMessageID(temporaryUID, transferMessageIDRecord(file, markedUIDNext(folder)));
        const QString unkept = transferUnkeptFlagList(file, nullptr);
        if (!unkept.isEmpty())
            noteFlags(folder, {}, {{transferFlagsCacheKey(file), unkept}});
    }
    removeTemporaryCopies(folder, {temporaryUID});
    // Done with: out of the step before it is saved, so that no crash
    // sends it again.
    m_cache.finishAppendedMessage(temporaryUID);
    m_filesToRemove << temporaryUID;
    noteArrivals(folder, realUID);
    save(false);
    enqueueUpdate(folder);
}

void ZIMAPCommandReplay::performAppend(ZIMAPCommandArgument &argument)
{
    if (!argument.destinationUIDSet())
        return;
    bool first = true;
    for (const quint64 number : argument.destinationUIDSet()->allNumbers()) {
        const qint64 temporaryUID = qint64(number);
        if (!m_cache.hasMessageFile(temporaryUID))
            continue;
        if (m_cache._UIDs.contains(QString::number(temporaryUID))) {
            // Appended and saved before a crash took the file's removal.
            m_filesToRemove << temporaryUID;
            continue;
        }
        const QVariantMap file = m_cache.readMessageFile(temporaryUID);
        const QByteArray literal = file.value(QStringLiteral("Literal")).toByteArray();
        if (literal.isEmpty()) {
            ZLog("%@: %@", argument.description(),
                 QStringLiteral("no message kept for temporary UID %1").arg(temporaryUID));
            m_filesToRemove << temporaryUID;
            continue;
        }
        if (adoptAppendAfterCrash(argument, temporaryUID, file))
            continue;
        const QString folder = argument.destinationFolderName();
        if (!coveredByMark(ZIMAPCommandArgument::Append, folder, {temporaryUID}))
            markBatchFrom(0);
        m_failedTemporaryUID = temporaryUID;
        // A folder the server answered for needs no look before the append.
        const bool create = first && !m_knownFolders.contains(folder);
        const auto literalOfFile = std::make_shared<ZReplayFileLiteral>(literal);
        const std::optional<ZDate> date = transferDateOf(file.value(QStringLiteral("Date")));
        auto append = std::make_shared<ZIMAPAppendMessagesCommand>(m_account, folder, create, literalOfFile, nullptr, date);
        try {
            invokeInline(append);
        } catch (const ZException &e) {
            // Gone since it answered: made again, as the first append of a
            // step makes a missing folder. A refused append appended nothing.
            if (create || !first || !zb::isName(e, ZFolderNotFoundException))
                throw;
            append = std::make_shared<ZIMAPAppendMessagesCommand>(m_account, folder, true, literalOfFile, nullptr, date);
            invokeInline(append);
        }
        m_failedTemporaryUID = -1;
        first = false;
        const std::shared_ptr<ZIMAPAppendUID> appendUID = append->appendUID();
        const qint64 real =
            appendUID && appendUID->UIDSet() && !appendUID->UIDSet()->isEmpty() ? qint64(appendUID->UIDSet()->firstNumber()) : -1;
        finishAppended(argument, temporaryUID, real, file);
    }
}
