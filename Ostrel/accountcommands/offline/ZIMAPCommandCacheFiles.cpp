// The files of the offline command log: "CommandCache", the replay's journal
// (ZIMAPCommandJournal, at the end) and the message files, in ".OfflineCache"
// of the account's mirror directory.

#include "Ostrel/accountcommands/offline/ZIMAPCommandCache.h"
#include "Ostrel/accountcommands/offline/ZIMAPArrivalCommands.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "Platform/plist/ZPropertyList.h"
#include "ZBasic/streams/ZDataOutputStream.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/wire/ZIMAPFlags.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/service/ZCRLFOutputStream.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZStore.h"

namespace {

const QString cacheFileCommandCacheName = QStringLiteral("CommandCache");
// The whole name is this prefix, a dot and a number. saveLocked looks for files by this prefix
// before it deletes the directory, so both uses have to agree.
const QString cacheFileSetAsidePrefix = QStringLiteral("CommandCache.unloadable");
const QString cacheFileJournalName = QStringLiteral("CommandJournal");
// Owner only, as the message files can hold whole messages. The files get 0600 for the same
// reason.
constexpr mode_t cacheFileDirectoryMode = 0700;
constexpr int cacheFileFileMode = 0600;

// Accepts a name only if it is a positive number written exactly as QString::number writes it.
// "12" passes; "007" parses as 7 but reads back as "7", so it is refused, as are "0", "-3" and
// "CommandCache". number may be null and is left untouched on a refusal.
bool cacheFileIsMessageFileName(const QString &name, qint64 *number)
{
    bool ok = false;
    const qint64 value = name.toLongLong(&ok);
    if (!ok || value <= 0 || name != QString::number(value))
        return false;
    if (number)
        *number = value;
    return true;
}

// Sends the bytes through the same CRLF stream that cacheFileLiteralOf uses for a message written
// out, so both routes treat line ends alike and the literal's size is counted after that step.
QByteArray cacheFileWithCRLF(const QByteArray &bytes)
{
    auto out = std::make_shared<ZDataOutputStream>();
    ZCRLFOutputStream crlf(out);
    crlf.writeBytes(bytes.constData(), quint64(bytes.size()));
    return out->data();
}

// The message's bytes as an append sends them: its file when the mirror
// holds one, else the message written out.
QByteArray cacheFileLiteralOf(const std::shared_ptr<ZMessage> &message)
{
    if (const auto *mirrored = dynamic_cast<const ZOLocalMessage *>(message.get())) {
        QFile file(mirrored->path());
        if (file.open(QIODevice::ReadOnly))
            return cacheFileWithCRLF(file.readAll());
    }
    // Reached for a message that is not a mirror message, and also for one whose file could not be
    // opened.
    auto out = std::make_shared<ZDataOutputStream>();
    message->writeToStream(std::make_shared<ZCRLFOutputStream>(out));
    return out->data();
}

} // namespace

// Returns a folder that can be read, or null if folder is not a local one or its mirror does not
// exist. A closed folder is not opened itself: the store is asked for the folder of the same name,
// and that one is opened read-only if need be. openedHere is true only when this call did the
// opening, and then the caller must close it; a folder that was open already must be left open.
std::shared_ptr<ZOLocalFolder> ZIMAPCommandCache::openedMirror(const std::shared_ptr<ZFolder> &folder,
                                                              bool *openedHere)
{
    *openedHere = false;
    auto mirror = std::dynamic_pointer_cast<ZOLocalFolder>(folder);
    if (!mirror || mirror->isOpened())
        return mirror;
    const auto store = mirror->store();
    auto other = store ? std::dynamic_pointer_cast<ZOLocalFolder>(store->folderForName(mirror->fullName())) : nullptr;
    if (!other || !other->exists())
        return nullptr;
    if (!other->isOpened()) {
        other->openWithMode(ZFolder::ReadOnly);
        *openedHere = true;
    }
    return other;
}

// The file name is the bare temporary UID, so 12 becomes "12" in the cache directory. That is the
// form cacheFileIsMessageFileName recognises when the directory is scanned; the two must change
// together.
QString ZIMAPCommandCache::messageFilePath(qint64 temporaryUID) const
{
    return _directory + u'/' + QString::number(temporaryUID);
}

// Clears what was learned about temporary UIDs, but neither the steps nor the queued journal
// operations. It suits an empty log, since remaining steps could still refer to the UIDs and
// message IDs dropped here.
void ZIMAPCommandCache::forgetLearnedState()
{
    _lastTemporaryUID = 0;
    _UIDs.clear();
    _messageIDs.clear();
    _inFlight.clear();
}

// Reads "CommandCache" first and then lays the journal over it, as the journal holds only the
// changes made since that file was written. A file that can't be understood is set aside and the
// log stays as it was, without an error to the caller; only a failure to set it aside throws.
void ZIMAPCommandCache::load()
{
    if (_directory.isEmpty())
        return;
    const QString path = _directory + u'/' + cacheFileCommandCacheName;
    if (!QFileInfo::exists(path))
        return;
    QVariant root;
    QByteArray bytes;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw ZException(NSFileHandleOperationException, zFormat("%@: %@", path, file.errorString()));
        // Checked before reading, so an absurdly large file is never pulled into memory.
        if (file.size() > ZPropertyList::maxFileBytes)
            throw ZException(NSFileHandleOperationException, zFormat("%@: %@", path, QStringLiteral("too large")));
        bytes = file.readAll();
        root = ZPropertyList::fromData(bytes);
    } catch (const ZException &e) {
        setAsideUnloadable(e.reason());
        return;
    }
    if (root.typeId() != QMetaType::QVariantMap) {
        setAsideUnloadable(QStringLiteral("not a dictionary"));
        return;
    }
    const QVariantMap map = root.toMap();
    const QVariant version = map.value(QStringLiteral("Version"));
    // The type is tested because toLongLong would turn a missing or odd value into 0, which would
    // then pass as an old version.
    if (version.typeId() != QMetaType::LongLong && version.typeId() != QMetaType::Int) {
        ZLog("ZIMAPCommandCache version cannot be determined, therefore not loading");
        setAsideUnloadable(QStringLiteral("no version"));
        return;
    }
    // Older versions are accepted, and the number is handed to each argument's reader so that it
    // can interpret the older form. A newer file is set aside rather than half understood, because
    // the next save would drop whatever this code does not know.
    if (version.toLongLong() > classVersion) {
        ZLog("ZIMAPCommandCache version is %ld, newer than newest known version %ld, therefore not loading",
             version.toLongLong(), classVersion);
        setAsideUnloadable(QStringLiteral("newer version"));
        return;
    }
    for (const QVariant &element : map.value(QStringLiteral("Arguments")).toList())
        if (auto argument = ZIMAPCommandArgument::IMAPCommandArgumentWithPropertyList(element, version.toLongLong()))
            _arguments << argument;
    const QVariant last = map.value(QStringLiteral("LastTemporaryUID"));
    // A missing or negative value becomes 0, so the counter never starts below zero.
    _lastTemporaryUID = last.canConvert<qint64>() ? std::max<qint64>(0, last.toLongLong()) : 0;
    _UIDs = map.value(QStringLiteral("UIDs")).toMap();
    _messageIDs = map.value(QStringLiteral("MessageIDs")).toMap();
    _inFlight = map.value(QStringLiteral("InFlight")).toMap();
    // Gets the bytes exactly as read, not a fresh serialisation of the map: the journal is tied to
    // the file by a digest of those bytes.
    loadJournal(bytes);
}

QString ZIMAPCommandCache::journalPath() const
{
    return _directory + u'/' + cacheFileJournalName;
}

// Replays the journal over the state load has just read. Each path that finds a journal file sets
// _rewriteNeeded, so the next save writes a full "CommandCache" and drops the journal, whether it
// was applied, applied in part or ignored.
void ZIMAPCommandCache::loadJournal(const QByteArray &cacheBytes)
{
    // Set even when there is no journal, as checkpoint needs the digest to start one against this
    // "CommandCache".
    _cacheDigest = ZIMAPCommandJournal::digestOf(cacheBytes);
    QFile file(journalPath());
    if (!file.exists())
        return;
    QByteArray bytes;
    // A journal that is too large or can't be opened leaves bytes empty; parse then reports a
    // missing header and the journal is ignored like one that does not match.
    if (file.size() <= ZPropertyList::maxFileBytes && file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    const ZIMAPCommandJournal::Contents contents = ZIMAPCommandJournal::parse(bytes, _cacheDigest);
    if (!contents.matches) {
        // Left by a crash after "CommandCache" was rewritten: what it
        // says is in the log already.
        ZLog("%@: %@; ignored", journalPath(), contents.problem);
        _rewriteNeeded = true;
        return;
    }
    if (!contents.problem.isEmpty())
        ZLog("%@: %@; read up to it", journalPath(), contents.problem);
    qsizetype applied = 0;
    // Order matters, since each operation is checked against the state the ones before it left.
    // After "Done" 1, an "Appended" 7 is about the step that used to be second. Reading stops at
    // the first operation that does not fit, and what was applied before it stays applied.
    for (const QVariantList &record : contents.records) {
        for (const QVariant &operation : record) {
            QString problem;
            if (operation.typeId() != QMetaType::QVariantList) {
                ZLog("%@: %@; read up to it", journalPath(), QStringLiteral("an operation that is not an array"));
                _rewriteNeeded = true;
                return;
            }
            if (!applyJournalOperation(operation.toList(), &problem)) {
                ZLog("%@: %@; read up to it", journalPath(), problem);
                _rewriteNeeded = true;
                return;
            }
            ++applied;
        }
    }
    // The journal is folded into "CommandCache" at the next save: no record
    // is ever appended after a part one.
    _rewriteNeeded = true;
    Q_UNUSED(applied);
}

// Repeats on the loaded state what finishFirstSteps, finishAppendedMessage, learnUID and the other
// recording methods did in memory. It changes that state directly and queues nothing in
// _journalPending, or the replayed operations would be recorded again. An operation whose name,
// element count or types don't match any branch falls through to the end and is refused.
bool ZIMAPCommandCache::applyJournalOperation(const QVariantList &operation, QString *problem)
{
    const auto isInteger = [](const QVariant &value) {
        return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int
               || value.typeId() == QMetaType::ULongLong;
    };
    const QString name = operation.value(0).toString();
    const QVariant first = operation.value(1);
    const QVariant second = operation.value(2);
    if (name == QLatin1String("Done") && operation.size() == 2 && isInteger(first)) {
        const qint64 count = first.toLongLong();
        // With steps A, B, C, "Done" 2 leaves C. "Done" 4 can't belong to this log, so it is
        // refused instead of being cut down to 3.
        if (count < 1 || count > _arguments.size()) {
            *problem = QStringLiteral("%1 steps done of %2").arg(count).arg(_arguments.size());
            return false;
        }
        _arguments.remove(0, qsizetype(count));
        return true;
    }
    if (name == QLatin1String("Appended") && operation.size() == 2 && isInteger(first)) {
        const qint64 temporaryUID = first.toLongLong();
        const auto step = _arguments.isEmpty() ? nullptr : _arguments.first();
        // Only the first step can be in progress. If its destination set is 5, 6, 7, "Appended" 6
        // leaves 5 and 7; a second "Appended" 6 no longer finds its number and is refused.
        if (temporaryUID <= 0 || !step || step->type() != ZIMAPCommandArgument::Append || !step->destinationUIDSet()
            || !step->destinationUIDSet()->containsNumber(quint64(temporaryUID))) {
            *problem = QStringLiteral("temporary UID %1 appended is not in the first step").arg(temporaryUID);
            return false;
        }
        // The set is changed in a copy and put back, so another holder of the old set does not see
        // it change. The step stays in the log even when its set runs empty; a "Done" takes it
        // out.
        auto rest = step->destinationUIDSet()->mutableCopy();
        rest->removeNumber(quint64(temporaryUID));
        step->setDestinationUIDSet(rest);
        return true;
    }
    if (name == QLatin1String("UID") && operation.size() == 3 && isInteger(first) && isInteger(second)
        && first.toLongLong() > 0 && second.toLongLong() > 0) {
        // Keys are decimal strings because a QVariantMap takes only string keys. A later record
        // for the same temporary UID replaces the earlier one.
        _UIDs.insert(QString::number(first.toLongLong()), second.toLongLong());
        return true;
    }
    if (name == QLatin1String("MessageID") && operation.size() == 3 && isInteger(first) && first.toLongLong() > 0
        && second.typeId() == QMetaType::QVariantList) {
        _messageIDs.insert(QString::number(first.toLongLong()), second);
        return true;
    }
    if (name == QLatin1String("Forget") && operation.size() == 2 && isInteger(first)) {
        _messageIDs.remove(QString::number(first.toLongLong()));
        return true;
    }
    if (name == QLatin1String("Unmirror") && operation.size() == 3 && first.typeId() == QMetaType::QString
        && second.typeId() == QMetaType::QVariantList) {
        QList<qint64> numbers;
        for (const QVariant &number : second.toList()) {
            if (!isInteger(number) || number.toLongLong() <= 0) {
                *problem = QStringLiteral("a temporary UID to take out of the mirror that is not one");
                return false;
            }
            numbers << number.toLongLong();
        }
        // The copies are not removed while loading, only queued again; saveLocked removes them
        // before it drops the journal.
        _pendingMirrorRemovals[first.toString()] << numbers;
        return true;
    }
    if (name == QLatin1String("InFlight") && operation.size() == 2 && first.typeId() == QMetaType::QVariantMap) {
        // Replaces the whole mark. An empty map is how setInFlight records that nothing is in
        // flight any more.
        _inFlight = first.toMap();
        return true;
    }
    *problem = QStringLiteral("an unknown operation \"%1\" of %2 elements").arg(name).arg(operation.size());
    return false;
}

// Takes finished steps off the front and queues the matching "Done". The count is clamped first
// and the clamped number recorded: asked for 5 with 3 steps left, it records 3, because a replay
// refuses a "Done" larger than the log. Nothing reaches the disk until checkpoint or a full save.
void ZIMAPCommandCache::finishFirstSteps(qsizetype count)
{
    count = std::min(count, _arguments.size());
    if (count <= 0)
        return;
    _arguments.remove(0, count);
    _journalPending << QVariant(QVariantList{QStringLiteral("Done"), qint64(count)});
}

// Makes the same checks as the replay of "Appended", and throws before anything is changed or
// queued. A record that got past here without fitting the first step would make a later load stop
// reading the journal at that point.
void ZIMAPCommandCache::finishAppendedMessage(qint64 temporaryUID)
{
    const auto step = _arguments.isEmpty() ? nullptr : _arguments.first();
    if (!step || step->type() != ZIMAPCommandArgument::Append || !step->destinationUIDSet()
        || !step->destinationUIDSet()->containsNumber(quint64(temporaryUID)))
        throw ZException(NSInternalInconsistencyException,
                         QStringLiteral("Temporary UID %1 is not in the first step of the log").arg(temporaryUID));
    auto rest = step->destinationUIDSet()->mutableCopy();
    rest->removeNumber(quint64(temporaryUID));
    step->setDestinationUIDSet(rest);
    _journalPending << QVariant(QVariantList{QStringLiteral("Appended"), temporaryUID});
}

void ZIMAPCommandCache::learnUID(qint64 temporaryUID, qint64 realUID)
{
    _UIDs.insert(QString::number(temporaryUID), realUID);
    _journalPending << QVariant(QVariantList{QStringLiteral("UID"), temporaryUID, realUID});
}

void ZIMAPCommandCache::learnMessageID(qint64 temporaryUID, const QVariantList &record)
{
    _messageIDs.insert(QString::number(temporaryUID), record);
    _journalPending << QVariant(QVariantList{QStringLiteral("MessageID"), temporaryUID, QVariant(record)});
}

// Records a "Forget" only if there was something to forget, which keeps needless operations out of
// the journal.
void ZIMAPCommandCache::forgetMessageID(qint64 temporaryUID)
{
    if (_messageIDs.remove(QString::number(temporaryUID)))
        _journalPending << QVariant(QVariantList{QStringLiteral("Forget"), temporaryUID});
}

// An empty mark clears the current one. Clearing when nothing is marked records nothing, so
// callers can do it freely.
void ZIMAPCommandCache::setInFlight(const QVariantMap &mark)
{
    if (mark.isEmpty() && _inFlight.isEmpty())
        return;
    _inFlight = mark;
    _journalPending << QVariant(QVariantList{QStringLiteral("InFlight"), mark});
}

// Queues the removal twice: in memory for removePendingTemporaryCopies, and as an "Unmirror"
// operation so that a crash before the next full save does not lose it.
void ZIMAPCommandCache::removeTemporaryCopiesLater(const QString &folderName, const QList<qint64> &temporaryUIDs)
{
    if (folderName.isEmpty() || temporaryUIDs.isEmpty())
        return;
    _pendingMirrorRemovals[folderName] << temporaryUIDs;
    QVariantList numbers;
    for (const qint64 temporaryUID : temporaryUIDs)
        numbers << temporaryUID;
    _journalPending << QVariant(QVariantList{QStringLiteral("Unmirror"), folderName, numbers});
}

void ZIMAPCommandCache::removePendingTemporaryCopies()
{
    const auto account = _account.lock();
    const auto store = account ? account->localStore() : nullptr;
    // The queue is emptied before the work starts, so each batch is tried once: a folder that
    // fails is logged and not kept for the next save, and without an account or store the batch is
    // dropped.
    const auto pending = std::exchange(_pendingMirrorRemovals, {});
    if (!store)
        return;
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        try {
            removeTemporaryCopiesNow(store->folderForName(it.key()), it.value());
        } catch (const ZException &e) {
            // The server holds the messages; at worst the mirror shows a
            // message twice until it is rebuilt.
            ZLog("%@: %@", it.key(), e.reason());
        }
    }
}

// Expunges the messages from the mirror folder, opening it for writing if it is closed and then
// closing it again on success and on error alike. Numbers the folder no longer knows yield no
// messages, so a removal repeated after a crash does no harm.
void ZIMAPCommandCache::removeTemporaryCopiesNow(const std::shared_ptr<ZFolder> &found, const QList<qint64> &temporaryUIDs)
{
    const auto folder = std::dynamic_pointer_cast<ZOLocalFolder>(found);
    if (!folder || !folder->exists())
        return;
    const bool opened = !folder->isOpened();
    if (opened)
        folder->openWithMode(ZFolder::ReadWrite);
    try {
        auto set = ZMutableSequenceSet::sequenceSet();
        for (const qint64 temporaryUID : temporaryUIDs)
            set->addNumber(quint64(temporaryUID));
        const std::optional<ZMessageList> messages = folder->messagesWithTemporaryUIDSet(set);
        if (messages && !messages->isEmpty()) {
            folder->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), *messages);
            folder->expungeMessages(*messages);
        }
    } catch (...) {
        // A folder that was open before the call is left open, as someone else is using it.
        if (opened)
            folder->close(false);
        throw;
    }
    if (opened)
        folder->close(false);
}

// Makes the next checkpoint bypass the journal and save the whole log. Needed after a change that
// no journal operation describes, since such a change would otherwise be missing after a replay.
void ZIMAPCommandCache::markRewritten()
{
    _rewriteNeeded = true;
}

// Only queues the file. Until the progress is on disk, a restart could still load a log whose step
// needs this message, so checkpoint deletes it after a durable record or a full save.
void ZIMAPCommandCache::removeMessageFileAfterSync(qint64 temporaryUID)
{
    _filesToRemove << temporaryUID;
}

// Puts the queued operations on disk, by one journal record if it can and by saving the whole log
// otherwise. With durable false the record may still sit in the system's cache, so _filesToRemove
// is kept for a later durable call.
void ZIMAPCommandCache::checkpoint(bool durable)
{
    QElapsedTimer clock;
    clock.start();
    const auto removeFiles = [this] {
        for (const qint64 temporaryUID : std::as_const(_filesToRemove))
            removeMessageFile(temporaryUID);
        _filesToRemove.clear();
    };
    QString error;
    bool journaled = false;
    // A journal needs a "CommandCache" to build on, so an empty digest, meaning none was read or
    // written, leads to a full save. So does an empty log, for which saveLocked clears the
    // directory away.
    if (!_rewriteNeeded && !_arguments.isEmpty() && !_cacheDigest.isEmpty() && !_directory.isEmpty()) {
        if (!_journal)
            _journal = std::make_unique<ZIMAPCommandJournal>(journalPath());
        // Once the journal reaches journalLimit the full save takes over, which deletes it; a
        // later checkpoint then starts a short one against the new digest.
        if (_journal->size() < journalLimit && (_journal->isStarted() || _journal->start(_cacheDigest, &error))) {
            // With nothing queued, a durable call must still sync: earlier records may have been
            // appended without it.
            journaled = _journalPending.isEmpty() ? (!durable || _journal->sync(&error))
                                                  : _journal->append(_journalPending, durable, &error);
            if (!journaled)
                ZLog("%@; the whole log is saved instead", error);
        }
    }
    if (journaled) {
        _journalPending.clear();
        if (durable)
            removeFiles();
        _savingNanoseconds += clock.nsecsElapsed();
        return;
    }
    _savingNanoseconds += clock.nsecsElapsed();
    markModifiedAndSave();
    removeFiles();
}

// Renames the file to the first free number: with ".1" and ".2" present it becomes ".3". If the
// rename fails it throws, because returning normally would let the next save write over the file.
void ZIMAPCommandCache::setAsideUnloadable(const QString &why)
{
    // Never overwritten: the user's offline work may still be read out of it
    // by hand. The message files stay beside it.
    const QString path = _directory + u'/' + cacheFileCommandCacheName;
    QString aside;
    for (int n = 1;; ++n) {
        aside = _directory + u'/' + cacheFileSetAsidePrefix + u'.' + QString::number(n);
        if (!QFileInfo::exists(aside))
            break;
    }
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        ZLog("Could not load offline cache '%@' (%@), nor set it aside: %@", path, why,
             QString::fromLocal8Bit(std::strerror(errno)));
        throw ZException(NSFileHandleOperationException,
                         zFormat("Could not set aside the unloadable offline cache '%@'", path));
    }
    zSyncDirectory(_directory);
    ZLog("Could not load offline cache '%@' (%@); set aside as '%@'", path, why, aside);
}

// Looks at the directory instead of the log, so it also counts files that belong to a log set
// aside. Returns 0 when there are none; with "3", "12" and "CommandCache" present it returns 12.
qint64 ZIMAPCommandCache::largestMessageFileNumber() const
{
    qint64 largest = 0;
    if (_directory.isEmpty())
        return largest;
    for (const QString &name : QDir(_directory).entryList(QDir::Files | QDir::Hidden)) {
        qint64 number = 0;
        if (cacheFileIsMessageFileName(name, &number))
            largest = std::max(largest, number);
    }
    return largest;
}

void ZIMAPCommandCache::ensureDirectory() const
{
    if (_directory.isEmpty())
        throw ZException(NSInternalInconsistencyException, QStringLiteral("The account has no mirror directory"));
    const QByteArray path = QFile::encodeName(_directory);
    // Creates just the last path component, so the account's directory must exist already. A new
    // directory is synced into its parent, or a crash could lose it along with the files written
    // in it.
    if (::mkdir(path.constData(), cacheFileDirectoryMode) == 0) {
        zSyncParentDirectory(_directory);
    } else if (errno != EEXIST) {
        throw ZException(NSFileHandleOperationException,
                         zFormat("%@: %@", _directory, QString::fromLocal8Bit(std::strerror(errno))));
    }
    ::chmod(path.constData(), cacheFileDirectoryMode);
}

// Brings the directory in line with the log in memory. An empty log removes its files; any other
// is written out whole and the journal then dropped. On a write failure it returns false and
// leaves _modified, _rewriteNeeded and the old journal alone, so a later call tries again.
bool ZIMAPCommandCache::saveLocked(QString *error)
{
    if (!_modified && !_rewriteNeeded)
        return true;
    // Only the journal names them: done before it goes.
    if (!_pendingMirrorRemovals.isEmpty())
        removePendingTemporaryCopies();
    // With no directory there is nowhere to save, so the flags are cleared and success is
    // reported; otherwise each call would try again in vain.
    if (_directory.isEmpty()) {
        _modified = false;
        _rewriteNeeded = false;
        _journalPending.clear();
        return true;
    }
    if (_arguments.isEmpty()) {
        forgetLearnedState();
        if (_journal)
            _journal->remove();
        else
            QFile::remove(journalPath());
        _journalPending.clear();
        _cacheDigest.clear();
        _rewriteNeeded = false;
        QDir directory(_directory);
        // Decides how much may be deleted. If a log was set aside here, just "CommandCache" goes
        // and the numbered message files stay; otherwise the whole directory is removed.
        const bool holdsSetAside =
            !directory.entryList({cacheFileSetAsidePrefix + QStringLiteral("*")}, QDir::Files | QDir::Hidden).isEmpty();
        if (holdsSetAside) {
            // What a log set aside refers to stays with it.
            QFile::remove(_directory + u'/' + cacheFileCommandCacheName);
            zSyncDirectory(_directory);
        } else if (directory.exists() && !directory.removeRecursively()) {
            ZLog("%@: %@", _directory, QStringLiteral("could not remove the offline cache folder"));
        } else {
            zSyncParentDirectory(_directory);
        }
        _modified = false;
        return true;
    }
    QVariantList arguments;
    for (const auto &argument : _arguments)
        arguments << QVariant(argument->propertyList());
    QVariantMap map{{QStringLiteral("Version"), classVersion},
                    {QStringLiteral("Arguments"), arguments},
                    {QStringLiteral("LastTemporaryUID"), _lastTemporaryUID},
                    {QStringLiteral("UIDs"), _UIDs},
                    {QStringLiteral("MessageIDs"), _messageIDs}};
    // Left out when empty; load reads a missing key back as an empty map.
    if (!_inFlight.isEmpty())
        map.insert(QStringLiteral("InFlight"), _inFlight);
    try {
        ensureDirectory();
        const QByteArray bytes = ZPropertyList::toData(map, ZPropertyList::Format::Binary);
        int failure = 0;
        if (!zWriteFileDurably(_directory + u'/' + cacheFileCommandCacheName, bytes, cacheFileFileMode, &failure))
            throw ZException(NSFileHandleOperationException, QString::fromLocal8Bit(std::strerror(failure)));
        // Taken from the very bytes written and only after the write succeeded, so the next
        // journal is bound to the file that is really on disk.
        _cacheDigest = ZIMAPCommandJournal::digestOf(bytes);
    } catch (const ZException &e) {
        if (error)
            *error = e.reason();
        return false;
    }
    // The journal said what the new "CommandCache" holds; a crash before it
    // is gone leaves one that no longer matches, and is ignored.
    if (_journal)
        _journal->remove();
    else
        QFile::remove(journalPath());
    _journalPending.clear();
    _rewriteNeeded = false;
    _modified = false;
    return true;
}

// Writes one property list file per message, named by its temporary UID. Messages the mirror has
// no temporary UID for are passed over. withLiteral chooses between storing the full message and
// storing only what is needed to recognise it.
void ZIMAPCommandCache::writeMessageFiles(const std::shared_ptr<const ZSequenceSet> &temporaryUIDs,
                                          const std::shared_ptr<ZFolder> &folder, bool withLiteral,
                                          const QHash<qint64, QByteArray> &headerDigests)
{
    if (!temporaryUIDs || temporaryUIDs->isEmpty())
        return;
    bool openedHere = false;
    const auto mirror = openedMirror(folder, &openedHere);
    if (!mirror)
        return;
    // Closes the folder on each way out, exceptions included, and holds null when the folder was
    // open beforehand.
    struct Closer {
        std::shared_ptr<ZOLocalFolder> folder;
        ~Closer()
        {
            if (folder)
                folder->close(false);
        }
    } closer{openedHere ? mirror : nullptr};
    try {
        ensureDirectory();
    } catch (const ZException &e) {
        ZLog("%@: %@", _directory, e.reason());
    }
    const std::optional<ZMessageList> messages = mirror->messagesWithTemporaryUIDSet(temporaryUIDs);
    if (!messages)
        return;
    for (const auto &message : *messages) {
        const qint64 temporaryUID = mirror->temporaryUIDForMessage(message);
        if (temporaryUID <= 0)
            continue;
        QVariantMap file;
        try {
            const QString messageID = message->messageID();
            if (!messageID.isEmpty())
                file.insert(QStringLiteral("Message-ID"), messageID);
            if (const std::optional<ZDate> date = message->receivedDate())
                file.insert(QStringLiteral("Date"), QVariant::fromValue(*date));
            if (const auto flags = message->flags())
                file.insert(QStringLiteral("Flags"), zimap::IMAP_flagList(*flags));
            if (withLiteral) {
                const QByteArray literal = cacheFileLiteralOf(message);
                file.insert(QStringLiteral("Literal"), literal);
                // The size of the converted literal, which can differ from message->size() when
                // line ends were changed.
                file.insert(QStringLiteral("Size"), qint64(literal.size()));
            } else {
                file.insert(QStringLiteral("Size"), message->size());
                // The digest stands in for a missing Message-ID, so it is stored only for messages
                // without one.
                if (messageID.isEmpty() && headerDigests.contains(temporaryUID))
                    file.insert(QStringLiteral("HeaderDigest"), headerDigests.value(temporaryUID));
            }
        } catch (const ZException &e) {
            // A message that vanished from the mirror meanwhile costs only its own file. Other
            // errors end the whole call, and files already written stay.
            if (zb::isName(e, ZMessageRemovedException))
                continue;
            throw;
        }
        if (!file.isEmpty())
            ZPropertyList::writeFile(file, messageFilePath(temporaryUID), ZPropertyList::Format::XML, cacheFileFileMode);
    }
}

// Returns empty when the file has a Message-ID, as the digest is needed only without one. A stored
// digest is preferred, because a file written without the literal has nothing to compute it from.
QByteArray ZIMAPCommandCache::headerDigestOfFile(const QVariantMap &file)
{
    if (!file.value(QStringLiteral("Message-ID")).toString().isEmpty())
        return {};
    const QByteArray named = file.value(QStringLiteral("HeaderDigest")).toByteArray();
    if (!named.isEmpty())
        return named;
    return ZIMAPArrivalSearchCommand::headerDigestOfMessage(file.value(QStringLiteral("Literal")).toByteArray());
}

// A missing, unreadable or wrongly shaped file comes back as an empty map, not as an exception;
// hasMessageFile tells a missing one apart.
QVariantMap ZIMAPCommandCache::readMessageFile(qint64 temporaryUID) const
{
    try {
        return ZPropertyList::readFile(messageFilePath(temporaryUID)).toMap();
    } catch (const ZException &e) {
        ZLog("%@: %@", messageFilePath(temporaryUID), e.reason());
        return {};
    }
}

bool ZIMAPCommandCache::hasMessageFile(qint64 temporaryUID) const
{
    return QFileInfo::exists(messageFilePath(temporaryUID));
}

void ZIMAPCommandCache::removeMessageFile(qint64 temporaryUID) const
{
    const QByteArray path = QFile::encodeName(messageFilePath(temporaryUID));
    // A file that is already gone counts as removed, so repeating a removal is quiet.
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        ZLog("%@: %@", messageFilePath(temporaryUID), QString::fromLocal8Bit(std::strerror(errno)));
}

// --- The replay's journal.

const QByteArray ZIMAPCommandJournal::magic = QByteArrayLiteral("CommandJournal 1\n");

namespace {

QByteArray journalCheckOf(const char *bytes, qsizetype length)
{
    // Keeps just the first checkLength bytes of the hash: enough to notice a torn or damaged
    // record while keeping small records small.
    return QCryptographicHash::hash(QByteArrayView(bytes, length), QCryptographicHash::Sha256)
        .left(ZIMAPCommandJournal::checkLength);
}

QString journalErrno(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool journalWriteAll(int fd, const QByteArray &bytes, int *failure)
{
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    // write may take fewer bytes than asked or be interrupted by a signal, so it goes on from
    // where it stopped. On failure part of the bytes may already be in the file, which is why
    // append gives the journal up.
    while (left > 0) {
        const ssize_t written = ::write(fd, at, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *failure = errno;
            return false;
        }
        at += written;
        left -= written;
    }
    return true;
}

} // namespace

QByteArray ZIMAPCommandJournal::digestOf(const QByteArray &cacheBytes)
{
    return QCryptographicHash::hash(cacheBytes, QCryptographicHash::Sha256);
}

// The header ties the journal to one "CommandCache". When that file is rewritten its digest
// changes, and a journal left behind stops matching.
QByteArray ZIMAPCommandJournal::headerFor(const QByteArray &cacheDigest)
{
    return magic + cacheDigest;
}

// Lays out a record as a four-byte length, the check and the payload. All operations of one append
// share a record, so a write cut short loses them together and not some of them.
QByteArray ZIMAPCommandJournal::recordFor(const QVariantList &operations)
{
    const QByteArray payload = ZPropertyList::toData(operations, ZPropertyList::Format::Binary);
    QByteArray record;
    record.reserve(4 + checkLength + payload.size());
    const quint32 length = quint32(payload.size());
    // Highest byte first, whatever the machine's own order: a payload of 300 bytes gives 00 00 01
    // 2c, which parse puts together again as 1 * 256 + 44.
    for (int shift = 24; shift >= 0; shift -= 8)
        record.append(char((length >> shift) & 0xff));
    record.append(journalCheckOf(payload.constData(), payload.size()));
    record.append(payload);
    return record;
}

// Reads records until the end or the first one that does not hold up. It never skips ahead, since
// a wrong length leaves no way to find the next record and later operations build on earlier ones.
// matches tells whether the journal belongs to this "CommandCache"; problem can be set even then,
// with the good records before it kept.
ZIMAPCommandJournal::Contents ZIMAPCommandJournal::parse(const QByteArray &bytes, const QByteArray &cacheDigest)
{
    Contents contents;
    const qsizetype headerLength = magic.size() + digestLength;
    if (bytes.size() < headerLength || !bytes.startsWith(magic)) {
        contents.problem = QStringLiteral("no journal header");
        return contents;
    }
    if (cacheDigest.size() != digestLength || bytes.mid(magic.size(), digestLength) != cacheDigest) {
        contents.problem = QStringLiteral("the journal belongs to another CommandCache");
        return contents;
    }
    contents.matches = true;
    qsizetype at = headerLength;
    contents.validBytes = at;
    while (at < bytes.size()) {
        if (bytes.size() - at < 4 + checkLength) {
            contents.problem = QStringLiteral("a record cut short at byte %1").arg(at);
            break;
        }
        quint32 length = 0;
        // The cast to quint8 matters: a plain char of 0x80 or more could be negative and would set
        // the higher bits of length.
        for (int i = 0; i < 4; ++i)
            length = (length << 8) | quint8(bytes[at + i]);
        // recordFor never yields an empty payload for a list, so zero marks a damaged tail, such
        // as one filled with zero bytes.
        if (length == 0 || length > maxRecordLength) {
            contents.problem = QStringLiteral("a record of impossible length at byte %1").arg(at);
            break;
        }
        const qsizetype payloadAt = at + 4 + checkLength;
        // Compared with the bytes that are left, before the payload is touched, so a damaged
        // length can't lead past the end of the buffer.
        if (bytes.size() - payloadAt < qsizetype(length)) {
            contents.problem = QStringLiteral("a record cut short at byte %1").arg(at);
            break;
        }
        if (journalCheckOf(bytes.constData() + payloadAt, length) != bytes.mid(at + 4, checkLength)) {
            contents.problem = QStringLiteral("a damaged record at byte %1").arg(at);
            break;
        }
        QVariant operations;
        try {
            operations = ZPropertyList::fromData(bytes.mid(payloadAt, length));
        } catch (const ZException &e) {
            contents.problem = QStringLiteral("an unreadable record at byte %1: %2").arg(at).arg(e.reason());
            break;
        }
        if (operations.typeId() != QMetaType::QVariantList) {
            contents.problem = QStringLiteral("a record that is not an array at byte %1").arg(at);
            break;
        }
        contents.records << operations.toList();
        at = payloadAt + length;
        // Moves on only after a record has passed each check, so validBytes is the end of the last
        // good one.
        contents.validBytes = at;
    }
    return contents;
}

ZIMAPCommandJournal::ZIMAPCommandJournal(QString path) : m_path(std::move(path)) {}

// Closes the file but leaves it on disk, where the next load picks it up.
ZIMAPCommandJournal::~ZIMAPCommandJournal()
{
    close();
}

void ZIMAPCommandJournal::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
    m_unsynced = false;
}

// Begins an empty journal, discarding what the file held. Header and directory entry are synced
// before any record is added; otherwise a record reported as durable could vanish with its file in
// a crash. On a failure after opening, the file is removed again.
bool ZIMAPCommandJournal::start(const QByteArray &cacheDigest, QString *error)
{
    close();
    const QByteArray path = QFile::encodeName(m_path);
    do {
        m_fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    } while (m_fd < 0 && errno == EINTR);
    int failure = 0;
    if (m_fd < 0) {
        *error = zFormat("%@: %@", m_path, journalErrno(errno));
        return false;
    }
    const QByteArray header = headerFor(cacheDigest);
    if (!journalWriteAll(m_fd, header, &failure) || !zSyncFileDescriptor(m_fd, &failure)
        || !zSyncParentDirectory(m_path, &failure)) {
        *error = zFormat("%@: %@", m_path, journalErrno(failure));
        remove();
        return false;
    }
    m_size = header.size();
    return true;
}

// Adds all the operations as one record. Without sync they are only handed to the system, and
// m_unsynced remembers that for a later sync. When it returns false after a failed write or sync
// the journal is gone, and the caller has to save the log another way.
bool ZIMAPCommandJournal::append(const QVariantList &operations, bool sync, QString *error)
{
    if (m_fd < 0) {
        *error = zFormat("%@: %@", m_path, QStringLiteral("the journal is not open"));
        return false;
    }
    const QByteArray record = recordFor(operations);
    int failure = 0;
    if (!journalWriteAll(m_fd, record, &failure)) {
        *error = zFormat("%@: %@", m_path, journalErrno(failure));
        // What follows a part record would never be read: the journal is
        // given up, and the caller saves the whole log instead.
        remove();
        return false;
    }
    m_size += record.size();
    m_unsynced = true;
    return !sync || this->sync(error);
}

bool ZIMAPCommandJournal::sync(QString *error)
{
    if (m_fd < 0 || !m_unsynced)
        return true;
    int failure = 0;
    // EINVAL and EOPNOTSUPP come from file systems that can't sync such a file; they count as
    // done, or the journal could never be used there. After any other error the journal is dropped
    // instead of synced again, because a second fdatasync may report success although the data was
    // lost.
    if (::fdatasync(m_fd) != 0 && errno != EINVAL && errno != EOPNOTSUPP) {
        failure = errno;
        *error = zFormat("%@: %@", m_path, journalErrno(failure));
        remove();
        return false;
    }
    m_unsynced = false;
    return true;
}

// Works by path, so it also deletes a file left from an earlier run that this object never opened.
// Closing first resets the descriptor and size, which lets start be called again.
void ZIMAPCommandJournal::remove()
{
    close();
    ::unlink(QFile::encodeName(m_path).constData());
}
