/*
 * Records changes made to mirrored messages while an account is offline, and starts their replay
 * on the server. A recording call takes _lock, changes the mirror, turns the messages into steps
 * at the end of _arguments, and saves before it returns. Messages are first cut into runs, because
 * a step holds either server UIDs or temporary UIDs, not both. Flag changes, deletes and appends
 * may widen the last step when it matches, while copies and moves add steps of their own. Replay
 * holds the same lock and marks its thread in _replayThread, so that a recording made from within
 * it raises instead of deadlocking.
 */
#include "Ostrel/accountcommands/offline/ZIMAPCommandCache.h"

#include <QElapsedTimer>
#include <algorithm>

#include "Ostrel/accountcommands/imap/ZIMAPUpdateMessagesCommand.h"
#include "Ostrel/accountcommands/offline/ZIMAPCommandReplay.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Ostrel/mirror/store/ZOLocalStore.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZThread.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"

namespace {

// One run of messages of one kind: server UIDs or temporary UIDs, with the
// positions of its messages in the list given.
struct RecordingRun {
    bool temporary = false;
    // Parallel to positions: numbers[i] is the UID of the message at positions[i]. transfer()
    // needs both to pair a source with its copy.
    QList<quint64> numbers;
    QList<qsizetype> positions;
};

// Cuts the messages into runs: a message with a UID joins a server run, one
// with only a temporary UID a temporary run; one with neither adds nothing.
QList<RecordingRun> recordingRunsOf(const ZMessageList &messages)
{
    // Only neighbours share a run, so the order of the list is kept. Server UIDs 5 and 6,
    // temporary UID 2, then server UID 7 give three runs: 5 and 6, 2, and 7.
    QList<RecordingRun> runs;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const auto *mirrored = dynamic_cast<const ZOLocalMessage *>(messages[i].get());
        if (!mirrored)
            continue;
        const qint64 uid = mirrored->UID();
        const qint64 temporary = mirrored->temporaryUID();
        bool isTemporary = false;
        quint64 number = 0;
        // The server UID wins when a message has both. Zero counts as a UID here; only a negative
        // value means there is none.
        if (uid >= 0) {
            number = quint64(uid);
        } else if (temporary >= 0) {
            isTemporary = true;
            number = quint64(temporary);
        } else {
            continue;
        }
        if (runs.isEmpty() || runs.last().temporary != isTemporary)
            runs.append(RecordingRun{isTemporary, {}, {}});
        runs.last().numbers << number;
        runs.last().positions << i;
    }
    return runs;
}

// Pass coalesce as false when the set will be paired with another by position, as transfer() does;
// merging numbers into ranges could lose the order they were appended in.
std::shared_ptr<ZMutableSequenceSet> recordingSetOf(const QList<quint64> &numbers, bool coalesce)
{
    auto set = ZMutableSequenceSet::sequenceSet();
    for (const quint64 number : numbers)
        set->appendNumber(number);
    if (coalesce)
        set->coalesce();
    return set;
}

// Works on a copy because an argument's set is shared and const: others may hold the old one. A
// null set counts as empty.
std::shared_ptr<ZMutableSequenceSet> recordingJoined(const ZIMAPCommandArgument::Set &set, const QList<quint64> &numbers,
                                           bool coalesce)
{
    auto result = set ? set->mutableCopy() : ZMutableSequenceSet::sequenceSet();
    for (const quint64 number : numbers)
        result->appendNumber(number);
    if (coalesce)
        result->coalesce();
    return result;
}

// Null matches only null: a missing flag set and an empty one are different, so steps holding them
// are not merged.
bool recordingSameFlags(const std::shared_ptr<const ZFlags> &a, const std::shared_ptr<const ZFlags> &b)
{
    return (!a && !b) || (a && b && a->isEqualToFlags(b.get()));
}

std::shared_ptr<ZOLocalFolder> recordingMirrorFolder(const std::shared_ptr<ZFolder> &folder)
{
    return std::dynamic_pointer_cast<ZOLocalFolder>(folder);
}

// The order matters: expunging in IMAP terms removes messages marked Deleted, so the flag has to
// be set first.
void recordingDropFromMirror(const std::shared_ptr<ZFolder> &folder, const ZMessageList &messages)
{
    folder->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), messages);
    folder->expungeMessages(messages);
}

// The empty string stands for having no directory: there is no account, or its local store is not
// a ZOLocalStore.
QString recordingStoreDirectoryOf(const std::shared_ptr<ZIMAPAccount> &account)
{
    if (!account)
        return QString();
    const auto store = std::dynamic_pointer_cast<ZOLocalStore>(account->localStore());
    return store ? store->path() + QStringLiteral("/.OfflineCache") : QString();
}

} // namespace

// load() depends on _directory, which the initializer list has set by then. _lock is not taken, as
// no other thread can know the object yet.
ZIMAPCommandCache::ZIMAPCommandCache(const std::shared_ptr<ZIMAPAccount> &account)
    : _account(account), _directory(recordingStoreDirectoryOf(account))
{
    load();
}

// _account stays empty here, so performPendingCommandsWithCurrentService() raises as soon as the
// log holds a step.
ZIMAPCommandCache::ZIMAPCommandCache(const QString &directory) : _directory(directory)
{
    load();
}

ZIMAPCommandCache::~ZIMAPCommandCache() = default;

std::shared_ptr<ZIMAPOfflineCache> ZIMAPCommandCache::cacheWithAccount(const std::shared_ptr<ZIMAPAccount> &account)
{
    return std::make_shared<ZIMAPCommandCache>(account);
}

QList<ZIMAPCommandArgument::Ref> ZIMAPCommandCache::arguments() const
{
    std::lock_guard guard(_lock);
    return _arguments;
}

QStringList ZIMAPCommandCache::descriptions() const
{
    // _lock must not be taken here: arguments() locks it, and a std::mutex cannot be locked twice
    // by one thread.
    QStringList lines;
    for (const auto &argument : arguments())
        lines << argument->description();
    return lines;
}

qint64 ZIMAPCommandCache::lastTemporaryUID() const
{
    std::lock_guard guard(_lock);
    return _lastTemporaryUID;
}

qint64 ZIMAPCommandCache::savingNanoseconds() const
{
    std::lock_guard guard(_lock);
    return _savingNanoseconds;
}

bool ZIMAPCommandCache::synchronize()
{
    std::lock_guard guard(_lock);
    return saveLocked(nullptr);
}

void ZIMAPCommandCache::checkNotReplayingHere(const char *where) const
{
    // When no replay runs, _replayThread holds the default id, which equals no running thread's,
    // so the check passes. Calls from other threads pass too and take their turn at _lock.
    if (_replayThread.load() == std::this_thread::get_id())
        throw ZException(NSInternalInconsistencyException,
                         zFormat("%@ called while this thread replays the offline log", QString::fromUtf8(where)));
}

void ZIMAPCommandCache::performPendingCommandsWithCurrentService(const std::shared_ptr<ZService> &service)
{
    zAssertNotMainThread("ZIMAPCommandCache::performPendingCommandsWithCurrentService");
    checkNotReplayingHere("ZIMAPCommandCache::performPendingCommandsWithCurrentService");
    const auto account = _account.lock();
    const auto store = std::dynamic_pointer_cast<ZIMAPStore>(service);
    {
        // A unique_lock rather than a lock_guard, because the replay receives it and has to
        // release it while the user is asked.
        Lock lock(_lock);
        if (!_arguments.isEmpty()) {
            if (!account || !store)
                throw ZException(NSInvalidArgumentException, QStringLiteral("No IMAP account or store to replay on"));
            // Set only once _lock is held, and reset on both ways out. If the id stayed after an
            // exception, later recordings on this thread would be refused although no replay runs.
            _replayThread = std::this_thread::get_id();
            try {
                ZIMAPCommandReplay(*this, lock, account, store).run();
            } catch (...) {
                _replayThread = std::thread::id();
                throw;
            }
            _replayThread = std::thread::id();
        } else if (_rewriteNeeded || !_pendingMirrorRemovals.isEmpty()) {
            // A replay killed after its last step left the journal: its
            // mirror removals are done and the folder goes.
            markModifiedAndSave();
        }
    }
    // Runs after _lock is released, and also when the log was empty. An exception from the replay
    // skips it.
    ZIMAPUpdateMessagesCommand::flushQueuedCommands();
}

void ZIMAPCommandCache::markModifiedAndSave()
{
    // Set before saving, since synchronize() and this method share saveLocked(), which saves
    // modified state. A failure raises, but nothing here takes the change back out of _arguments
    // or the mirror.
    _modified = true;
    QString error;
    QElapsedTimer clock;
    clock.start();
    const bool saved = saveLocked(&error);
    _savingNanoseconds += clock.nsecsElapsed();
    if (!saved)
        throw ZException(NSFileHandleOperationException, zFormat("Could not save offline cache to '%@': %@",
                                                                 _directory + QStringLiteral("/CommandCache"),
                                                                 error));
}

void ZIMAPCommandCache::addFlags(const std::shared_ptr<ZFlags> &flagsToAdd,
                                 const std::shared_ptr<ZFlags> &flagsToRemove, const ZMessageList &messages,
                                 const std::shared_ptr<ZFolder> &folder)
{
    zAssertNotMainThread("ZIMAPCommandCache::addFlags");
    checkNotReplayingHere("ZIMAPCommandCache::addFlags");
    if (messages.isEmpty() || !folder || (!flagsToAdd && !flagsToRemove))
        return;
    std::lock_guard guard(_lock);
    const QList<RecordingRun> runs = recordingRunsOf(messages);
    // Removal comes before addition, so a flag named in both sets ends up set in the mirror.
    if (flagsToRemove)
        folder->removeFlags(flagsToRemove, messages);
    if (flagsToAdd)
        folder->addFlags(flagsToAdd, messages);
    const QString name = folder->fullName();
    for (const RecordingRun &run : runs) {
        const auto last = _arguments.isEmpty() ? nullptr : _arguments.last();
        // Only the last step may be widened. Adding \Seen to 1:2 and then to 3 gives one step for
        // 1:3, but with a copy logged in between a second step is needed: merging across it would
        // change the flags before the copy is made. The temporary flag must match too, as server
        // UID 3 and temporary UID 3 are different messages.
        if (last && last->type() == ZIMAPCommandArgument::Store && last->folderName() == name
            && last->isTemporaryUID() == run.temporary && recordingSameFlags(last->flagsToAdd(), flagsToAdd)
            && recordingSameFlags(last->flagsToRemove(), flagsToRemove)) {
            last->setUIDSet(recordingJoined(last->UIDSet(), run.numbers, true));
        } else {
            _arguments << ZIMAPCommandArgument::storeArgument(name, recordingSetOf(run.numbers, true), run.temporary,
                                                              flagsToAdd, flagsToRemove);
        }
    }
    markModifiedAndSave();
}

void ZIMAPCommandCache::copyMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &from,
                                     const std::shared_ptr<ZFolder> &to)
{
    zAssertNotMainThread("ZIMAPCommandCache::copyMessages");
    checkNotReplayingHere("ZIMAPCommandCache::copyMessages");
    transfer(messages, from, to, ZIMAPCommandArgument::Copy);
}

void ZIMAPCommandCache::moveMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &from,
                                     const std::shared_ptr<ZFolder> &to)
{
    zAssertNotMainThread("ZIMAPCommandCache::moveMessages");
    checkNotReplayingHere("ZIMAPCommandCache::moveMessages");
    transfer(messages, from, to, ZIMAPCommandArgument::Move);
}

namespace {

// The largest temporary UID a message of the folder has; 0 when none.
qint64 recordingLargestTemporaryUIDIn(const std::shared_ptr<ZOLocalFolder> &mirror)
{
    qint64 largest = 0;
    if (mirror)
        for (const auto &message : mirror->messages())
            if (const auto *mirrored = dynamic_cast<const ZOLocalMessage *>(message.get()))
                largest = std::max(largest, mirrored->temporaryUID());
    return largest;
}

} // namespace

// Returns the last number already taken, not the first free one: the caller owns the result + 1 up
// to the result + count. With a counter of 4, a largest held UID of 7 and a count of 3, it returns
// 7, the caller uses 8 to 10, and the counter becomes 10.
qint64 ZIMAPCommandCache::reserveTemporaryUIDs(const std::shared_ptr<ZFolder> &to, qsizetype count)
{
    // A temporary UID still held by a mirror message (one left by a reset,
    // or whose server copy was never found) or by a message file of a log
    // set aside is never handed out again: a later step on the new message
    // would reach the old one.
    bool openedHere = false;
    const auto mirror = openedMirror(to, &openedHere);
    const qint64 held = recordingLargestTemporaryUIDIn(mirror);
    if (openedHere)
        mirror->close(false);
    qint64 last = std::max(_lastTemporaryUID, held);
    // The directory is searched only while the counter is 0. After the first reservation the
    // counter is already past the files found then.
    if (_lastTemporaryUID == 0)
        last = std::max(last, largestMessageFileNumber());
    // Advanced before the mirror is touched, so an exception in the caller leaves a gap in the
    // numbers rather than letting them be used twice.
    _lastTemporaryUID = last + count;
    return last;
}

void ZIMAPCommandCache::transfer(const ZMessageList &messages, const std::shared_ptr<ZFolder> &from,
                                 const std::shared_ptr<ZFolder> &to, qint64 type)
{
    if (messages.isEmpty() || !from || !to)
        return;
    std::lock_guard guard(_lock);
    // Taken before a move drops the messages from the source, so that the steps name the UIDs they
    // had there.
    const QList<RecordingRun> runs = recordingRunsOf(messages);
    const qint64 first = reserveTemporaryUIDs(to, messages.size());
    if (const auto mirror = recordingMirrorFolder(from))
        mirror->copyMessages(messages, to, first + 1);
    else
        from->copyMessages(messages, to);
    if (type == ZIMAPCommandArgument::Move)
        recordingDropFromMirror(from, messages);
    // The i-th message's copy got first + 1 + i: pairing by position keeps
    // a message without any UID from shifting the pairs after it.
    QHash<qint64, QByteArray> headerDigests;
    // With first = 10 and three messages, the second without any UID, the copies get 11, 12 and
    // 13. The step pairs the first source with 11 and the third with 13, and 12 is in no step.
    for (const RecordingRun &run : runs) {
        QList<quint64> destination;
        for (const qsizetype position : run.positions)
            destination << quint64(first + 1 + position);
        // A copy of a message made offline has the bytes its source's file
        // keeps (or names): what tells it apart after a crash without a
        // Message-ID.
        for (qsizetype i = 0; run.temporary && i < run.numbers.size() && i < destination.size(); ++i) {
            if (!hasMessageFile(qint64(run.numbers[i])))
                continue;
            const QByteArray digest = headerDigestOfFile(readMessageFile(qint64(run.numbers[i])));
            if (!digest.isEmpty())
                headerDigests.insert(qint64(destination[i]), digest);
        }
        // Neither set is coalesced: the n-th source number belongs to the n-th destination number.
        _arguments << ZIMAPCommandArgument::transferArgument(type, from->fullName(), recordingSetOf(run.numbers, false),
                                                             run.temporary, to->fullName(),
                                                             recordingSetOf(destination, false));
    }
    // Covers the whole reserved range, including copies no step names. Written before the log is
    // saved, so that the log on disk does not name copies whose files are still to come.
    writeMessageFiles(ZMutableSequenceSet::sequenceSetWithNumbersInRange(quint64(first + 1),
                                                                         quint64(first + messages.size())),
                      to, false, headerDigests);
    markModifiedAndSave();
}

void ZIMAPCommandCache::deleteMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &from)
{
    zAssertNotMainThread("ZIMAPCommandCache::deleteMessages");
    checkNotReplayingHere("ZIMAPCommandCache::deleteMessages");
    if (messages.isEmpty() || !from)
        return;
    std::lock_guard guard(_lock);
    const QList<RecordingRun> runs = recordingRunsOf(messages);
    recordingDropFromMirror(from, messages);
    const QString name = from->fullName();
    // Deleting temporary UIDs 4, appended offline, and 5, copied from a server message, cancels 4
    // and logs an expunge for 5 alone. Server UIDs go straight into the expunge step.
    for (const RecordingRun &run : runs) {
        QList<quint64> remaining;
        for (const quint64 number : run.numbers)
            if (!run.temporary || !cancelAppendedMessage(name, qint64(number)))
                remaining << number;
        if (remaining.isEmpty())
            continue;
        // Looked up only after the cancelling above, which can erase steps, including the last
        // one.
        const auto last = _arguments.isEmpty() ? nullptr : _arguments.last();
        if (last && last->type() == ZIMAPCommandArgument::Expunge && last->folderName() == name
            && last->isTemporaryUID() == run.temporary)
            last->setUIDSet(recordingJoined(last->UIDSet(), remaining, true));
        else
            _arguments << ZIMAPCommandArgument::expungeArgument(name, recordingSetOf(remaining, true), run.temporary);
    }
    // Needed even when no expunge was added, because cancelling an append changes the log as well.
    markModifiedAndSave();
}

// Walks from the newest step back to the append that made the message, and changes nothing until
// it is found. With an append of 4:6 and a flag change on 5, cancelling 5 leaves an append of 4
// and 6 and no flag change. False means the caller must log an expunge.
bool ZIMAPCommandCache::cancelAppendedMessage(const QString &folderName, qint64 temporaryUID)
{
    const quint64 u = quint64(temporaryUID);
    // Later steps that mention the message. They are only collected, since the walk may still end
    // in false and must then leave them whole.
    QList<ZIMAPCommandArgument::Ref> noted;
    for (qsizetype i = _arguments.size() - 1; i >= 0; --i) {
        const ZIMAPCommandArgument::Ref argument = _arguments[i];
        switch (argument->type()) {
        case ZIMAPCommandArgument::Store:
        case ZIMAPCommandArgument::Expunge:
            if (argument->folderName() == folderName && argument->isTemporaryUID() && argument->UIDSet()
                && argument->UIDSet()->containsNumber(u))
                noted << argument;
            break;
        case ZIMAPCommandArgument::Copy:
        case ZIMAPCommandArgument::Move:
            // A later copy or move takes this message as its source, so its append still has to
            // reach the server.
            if (argument->folderName() == folderName && argument->isTemporaryUID() && argument->UIDSet()
                && argument->UIDSet()->containsNumber(u))
                return false;
            break;
        case ZIMAPCommandArgument::Append: {
            if (argument->destinationFolderName() != folderName || !argument->destinationUIDSet()
                || !argument->destinationUIDSet()->containsNumber(u))
                break;
            auto destination = argument->destinationUIDSet()->mutableCopy();
            destination->removeNumber(u);
            argument->setDestinationUIDSet(destination);
            removeMessageFile(temporaryUID);
            for (const auto &other : noted) {
                auto set = other->UIDSet()->mutableCopy();
                set->removeNumber(u);
                other->setUIDSet(set);
            }
            // Drops steps left without messages. An append is judged by its destination set,
            // having no UID set. The range test relies on the types being numbered without gaps
            // from Store to Append, and keeps steps of unknown type.
            _arguments.erase(std::remove_if(_arguments.begin(), _arguments.end(),
                                            [](const ZIMAPCommandArgument::Ref &one) {
                                                const auto set = one->type() == ZIMAPCommandArgument::Append
                                                                     ? one->destinationUIDSet()
                                                                     : one->UIDSet();
                                                return one->type() >= ZIMAPCommandArgument::Store
                                                       && one->type() <= ZIMAPCommandArgument::Append
                                                       && (!set || set->isEmpty());
                                            }),
                             _arguments.end());
            return true;
        }
        // A step of unknown type might depend on the message, so the append stays.
        default:
            return false;
        }
    }
    // No append in the log made this message; it may come from a copy or a move, whose destination
    // sets are not searched.
    return false;
}

void ZIMAPCommandCache::appendMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &to)
{
    zAssertNotMainThread("ZIMAPCommandCache::appendMessages");
    checkNotReplayingHere("ZIMAPCommandCache::appendMessages");
    if (messages.isEmpty() || !to)
        return;
    std::lock_guard guard(_lock);
    const qint64 first = reserveTemporaryUIDs(to, messages.size());
    if (const auto mirror = recordingMirrorFolder(to))
        mirror->appendMessages(messages, first + 1);
    else
        to->appendMessages(messages);
    const auto added = ZMutableSequenceSet::sequenceSetWithNumbersInRange(quint64(first + 1),
                                                                         quint64(first + messages.size()));
    const auto last = _arguments.isEmpty() ? nullptr : _arguments.last();
    // Appends in a row to one folder share a step: a last step of 5:7 and two new messages
    // numbered 8 and 9 give 5:9. Any other step in between starts a new one.
    if (last && last->type() == ZIMAPCommandArgument::Append && last->destinationFolderName() == to->fullName()) {
        auto destination = last->destinationUIDSet() ? last->destinationUIDSet()->mutableCopy()
                                                      : ZMutableSequenceSet::sequenceSet();
        destination->appendNumbers(added.get());
        last->setDestinationUIDSet(destination);
    } else {
        _arguments << ZIMAPCommandArgument::appendArgument(to->fullName(), added);
    }
    // Unlike for copies, the files keep the message's bytes, as there is no source on the server
    // to copy from. They are written before the log that names them.
    writeMessageFiles(added, to, true);
    markModifiedAndSave();
}
