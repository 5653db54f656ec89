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
    return wanted;
}

const QString transferInFlightType = QStringLiteral("Type");
const QString transferInFlightFolder = QStringLiteral("Folder");
const QString transferInFlightUIDNext = QStringLiteral("UIDNext");
const QString transferInFlightTemporaryUID = QStringLiteral("TemporaryUID");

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
}

void ZIMAPCommandReplay::markInFlight(qint64 type, const QString &folderName, qint64 temporaryUID)
{
    auto next = std::make_shared<ZIMAPUIDNextCommand>(m_account, folderName);
    invokeInline(next);
    QVariantMap mark{{transferInFlightType, type}, {transferInFlightFolder, folderName}, {transferInFlightUIDNext, next->UIDNext()}};
    if (temporaryUID > 0)
        mark.insert(transferInFlightTemporaryUID, temporaryUID);
    m_cache.setInFlight(mark);
    // On disk before the step is sent: a crash after it looks for the
    // step's copies instead of sending it again.
    save(true);
}

bool ZIMAPCommandReplay::adoptTransferAfterCrash(const ZIMAPCommandArgument &argument,
                                                 const ZIMAPCommandArgument::Set &sources)
{
    const QVariantMap mark = m_cache._inFlight;
    if (mark.value(transferInFlightType).toLongLong() != argument.type()
        || mark.value(transferInFlightFolder).toString() != argument.destinationFolderName())
        return false;
    const QList<quint64> destination =
        argument.destinationUIDSet() ? argument.destinationUIDSet()->allNumbers() : QList<quint64>();
    QList<ZIMAPArrivalSearchCommand::Wanted> wanted;
    QList<QVariantMap> files;
    for (const quint64 temporaryUID : destination) {
        files << m_cache.readMessageFile(qint64(temporaryUID));
        wanted << transferWantedOf(files.last());
    }
    auto search = std::make_shared<ZIMAPArrivalSearchCommand>(
        m_account, argument.destinationFolderName(), mark.value(transferInFlightUIDNext).toLongLong(), wanted);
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
                                   transferMessageIDRecord(files[i], mark.value(transferInFlightUIDNext).toLongLong()));
        }
    }
    noteFlags(argument.destinationFolderName(), byUID, {});
    removeTemporaryCopies(argument.destinationFolderName(), done);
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
    markInFlight(argument.type(), argument.destinationFolderName(), -1);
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
            m_cache.learnMessageID(
                temporaryUID, transferMessageIDRecord(file, m_cache._inFlight.value(transferInFlightUIDNext).toLongLong()));
            const QString unkept = transferUnkeptFlagList(file, permanent);
            if (!unkept.isEmpty())
                byKey.insert(transferFlagsCacheKey(file), unkept);
            m_filesToRemove << temporaryUID;
        }
    }
    noteFlags(argument.destinationFolderName(), byUID, byKey);
    removeTemporaryCopies(argument.destinationFolderName(), done);
    enqueueUpdate(argument.destinationFolderName());
}

bool ZIMAPCommandReplay::adoptAppendAfterCrash(ZIMAPCommandArgument &argument, qint64 temporaryUID,
                                               const QVariantMap &file)
{
    const QVariantMap mark = m_cache._inFlight;
    if (mark.value(transferInFlightType).toLongLong() != ZIMAPCommandArgument::Append
        || mark.value(transferInFlightTemporaryUID).toLongLong() != temporaryUID
        || mark.value(transferInFlightFolder).toString() != argument.destinationFolderName())
        return false;
    auto search = std::make_shared<ZIMAPArrivalSearchCommand>(
        m_account, argument.destinationFolderName(), mark.value(transferInFlightUIDNext).toLongLong(),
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
        m_cache.learnMessageID(
            temporaryUID, transferMessageIDRecord(file, m_cache._inFlight.value(transferInFlightUIDNext).toLongLong()));
        const QString unkept = transferUnkeptFlagList(file, nullptr);
        if (!unkept.isEmpty())
            noteFlags(folder, {}, {{transferFlagsCacheKey(file), unkept}});
    }
    removeTemporaryCopies(folder, {temporaryUID});
    // Done with: out of the step before it is saved, so that no crash
    // sends it again.
    m_cache.finishAppendedMessage(temporaryUID);
    m_cache.setInFlight({});
    m_filesToRemove << temporaryUID;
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
        markInFlight(ZIMAPCommandArgument::Append, argument.destinationFolderName(), temporaryUID);
        m_failedTemporaryUID = temporaryUID;
        auto append = std::make_shared<ZIMAPAppendMessagesCommand>(
            m_account, argument.destinationFolderName(), first, std::make_shared<ZReplayFileLiteral>(literal), nullptr,
            transferDateOf(file.value(QStringLiteral("Date"))));
        invokeInline(append);
        m_failedTemporaryUID = -1;
        first = false;
        const std::shared_ptr<ZIMAPAppendUID> appendUID = append->appendUID();
        const qint64 real =
            appendUID && appendUID->UIDSet() && !appendUID->UIDSet()->isEmpty() ? qint64(appendUID->UIDSet()->firstNumber()) : -1;
        finishAppended(argument, temporaryUID, real, file);
    }
}
