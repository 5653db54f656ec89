#pragma once
// ZIMAPCommandCache: the offline command log of one IMAP account. While the
// account is offline each change to mirrored messages (flags, copy, move,
// delete, append) is applied to the mirror at once and logged; messages
// made offline get temporary UIDs. When the account goes online the log is
// replayed on the server, oldest first (ZIMAPCommandCache::perform...,
// ZIMAPCommandCacheReplay.cpp).
//
// On disk, in ".OfflineCache" (0700) of the account's mirror directory:
// "CommandCache", a binary property list of the log, and one XML property
// list per temporary UID of a copied or appended message (its Message-ID,
// date, flags, and for an append its bytes). Files are 0600. Every
// recording is saved atomically and durably before it returns; a failed
// save is raised. A replay appends what each step changed to the journal
// "CommandJournal" (ZIMAPCommandJournal), synced before a step that makes
// messages is sent, and rewrites "CommandCache" once at its end (or when
// the journal grows large); loading reads the journal over the log it
// names. Steps whose finish was not synced yet are only flag changes and
// deletes, which repeat harmlessly. A "CommandCache" that cannot be
// loaded is moved aside (never overwritten), logged, and the log starts
// empty; the message files stay.
//
// Copies, moves and appends being replayed are marked in flight in the file
// with the destination's UIDNEXT before they are sent, so that after a
// crash their server copies are looked for above it and adopted, not sent
// twice.
//
// Recording and replay run on job threads, never the main thread. _lock
// guards every field and the files; it is never held while the user is
// asked.

#include <QHash>
#include <QMap>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <mutex>
#include <thread>
#include <atomic>

#include "Ostrel/accountcommands/offline/ZIMAPCommandArgument.h"
#include "Ostrel/accountcommands/offline/ZIMAPCommandJournal.h"
#include "Ostrel/commands/imap/ZIMAPRoadServices.h"

class ZIMAPAccount;
class ZIMAPStore;
class ZOLocalFolder;

class ZIMAPCommandCache : public ZIMAPOfflineCache {
public:
    // The class version written as "Version"; a newer file is not loaded.
    static constexpr qint64 classVersion = 0;

    // Loads the account's "CommandCache"; a null account keeps an empty log
    // and no files.
    explicit ZIMAPCommandCache(const std::shared_ptr<ZIMAPAccount> &account);
    // The log of the ".OfflineCache" folder at that path, without an account
    // (it records, but cannot replay): for tools and tests.
    explicit ZIMAPCommandCache(const QString &directory);
    ~ZIMAPCommandCache() override;
    // A maker for ZIMAPCommandServices.
    static std::shared_ptr<ZIMAPOfflineCache> cacheWithAccount(const std::shared_ptr<ZIMAPAccount> &account);

    // Each applies the change to the mirror and logs it; nothing without
    // messages or folder (flags: also without flags). Raises what the
    // mirror or the save raised; what was logged before stays.
    void addFlags(const std::shared_ptr<ZFlags> &flagsToAdd, const std::shared_ptr<ZFlags> &flagsToRemove,
                  const ZMessageList &messages, const std::shared_ptr<ZFolder> &folder) override;
    void copyMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &from,
                      const std::shared_ptr<ZFolder> &to) override;
    void moveMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &from,
                      const std::shared_ptr<ZFolder> &to) override;
    // A message appended offline and not copied since is taken out of the
    // log instead (its append, file and flag changes).
    void deleteMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &from) override;
    void appendMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &to) override;

    // Replays and empties the log over the connected store. Raises on
    // connection-level failures (the failing step stays first) and when the
    // user cancels a refused step ("Aborted").
    void performPendingCommandsWithCurrentService(const std::shared_ptr<ZService> &store) override;

    // Saves now when modified; answers whether the state is saved.
    bool synchronize();

    // Views, for tests and the log.
    QList<ZIMAPCommandArgument::Ref> arguments() const;
    QStringList descriptions() const;
    qint64 lastTemporaryUID() const;
    QString directoryPath() const { return _directory; }
    QString messageFilePath(qint64 temporaryUID) const;
    // The time spent saving the log (written and synced) since this object
    // was made: what durability costs a replay.
    qint64 savingNanoseconds() const;
    // The journal's path; the journal grows to at most about this many bytes
    // before "CommandCache" is rewritten.
    QString journalPath() const;
    static constexpr qint64 journalLimit = qint64(1) << 20;
    // What tells a message file's server copy without Message-ID from others
    // of its size and second: the digest of its header lines, from the
    // message it keeps or the digest it names; empty with a Message-ID or
    // when unknown.
    static QByteArray headerDigestOfFile(const QVariantMap &file);

private:
    friend class ZIMAPCommandReplay;
    using Lock = std::unique_lock<std::mutex>;

    // --- Recording (ZIMAPCommandCache.cpp), under _lock.
    void transfer(const ZMessageList &messages, const std::shared_ptr<ZFolder> &from,
                  const std::shared_ptr<ZFolder> &to, qint64 type);
    qint64 reserveTemporaryUIDs(const std::shared_ptr<ZFolder> &to, qsizetype count);
    bool cancelAppendedMessage(const QString &folderName, qint64 temporaryUID);
    void markModifiedAndSave();

    // --- Replay progress (ZIMAPCommandCacheFiles.cpp), under _lock. Each
    // changes the log in memory and notes the change for the journal.
    void finishFirstSteps(qsizetype count);
    void finishAppendedMessage(qint64 temporaryUID);
    void learnUID(qint64 temporaryUID, qint64 realUID);
    void learnMessageID(qint64 temporaryUID, const QVariantList &record);
    void forgetMessageID(qint64 temporaryUID);
    void setInFlight(const QVariantMap &mark);
    // Temporary copies of messages now on the server leave the mirror
    // together, before the log is next rewritten.
    void removeTemporaryCopiesLater(const QString &folderName, const QList<qint64> &temporaryUIDs);
    void removePendingTemporaryCopies();
    static void removeTemporaryCopiesNow(const std::shared_ptr<ZFolder> &folder, const QList<qint64> &temporaryUIDs);
    // The log was changed some other way: the next checkpoint rewrites it.
    void markRewritten();
    // Makes the noted changes last: appended to the journal (synced when
    // durable), or the whole log rewritten. Raises when neither worked.
    void checkpoint(bool durable);
    // Removed once the journal naming their step done is on disk.
    void removeMessageFileAfterSync(qint64 temporaryUID);
    bool applyJournalOperation(const QVariantList &operation, QString *problem);
    void loadJournal(const QByteArray &cacheBytes);
    // Raises when the calling thread is replaying this log (it would wait
    // for itself).
    void checkNotReplayingHere(const char *where) const;

    // --- Files (ZIMAPCommandCacheFiles.cpp), under _lock.
    void load();
    void setAsideUnloadable(const QString &why);
    bool saveLocked(QString *error);
    void ensureDirectory() const;
    // headerDigests: by temporary UID, the digest of the header lines of a
    // copy whose source is a message made offline (its file says which).
    void writeMessageFiles(const std::shared_ptr<const ZSequenceSet> &temporaryUIDs,
                           const std::shared_ptr<ZFolder> &folder, bool withLiteral,
                           const QHash<qint64, QByteArray> &headerDigests = {});
    QVariantMap readMessageFile(qint64 temporaryUID) const;
    bool hasMessageFile(qint64 temporaryUID) const;
    void removeMessageFile(qint64 temporaryUID) const;
    void forgetLearnedState();
    qint64 largestMessageFileNumber() const;
    // The folder open for reading: itself when open, else another object
    // for it, opened read-only (*openedHere true: the caller closes it).
    static std::shared_ptr<ZOLocalFolder> openedMirror(const std::shared_ptr<ZFolder> &folder, bool *openedHere);

    const std::weak_ptr<ZIMAPAccount> _account;
    const QString _directory;
    mutable std::mutex _lock;
    QList<ZIMAPCommandArgument::Ref> _arguments; // guarded by _lock, oldest first
    qint64 _lastTemporaryUID = 0;                // guarded by _lock
    QVariantMap _UIDs;                           // guarded by _lock: temporary UID text -> real UID
    QVariantMap _messageIDs;                     // guarded by _lock: temporary UID text -> [Message-ID, date]
    QVariantMap _inFlight;                       // guarded by _lock: the step sent last, until it is done
    bool _modified = false;                      // guarded by _lock
    // Journal state, guarded by _lock.
    std::unique_ptr<ZIMAPCommandJournal> _journal;
    QVariantList _journalPending;                // changes made since the last checkpoint
    QByteArray _cacheDigest;                     // of "CommandCache" as on disk; empty when none
    bool _rewriteNeeded = false;                 // the journal cannot express the log any more
    QList<qint64> _filesToRemove;                // message files of finished steps, until synced
    QMap<QString, QList<qint64>> _pendingMirrorRemovals; // folder -> temporary copies to take out
    qint64 _savingNanoseconds = 0;               // guarded by _lock
    std::atomic<std::thread::id> _replayThread{}; // the thread replaying, else none
};
