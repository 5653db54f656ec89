#pragma once
// ZIMAPCommandReplay: one replay of an account's offline command log
// (ZIMAPCommandCache) over a connected store, oldest step first: each
// logged step becomes one inline IMAP command; temporary UIDs of messages
// made offline become the server's; flags the server will not keep go to
// the destination's flag caches; the folders touched are queued for an
// update, which replaces the mirror's temporary copies. A refused step asks
// the user (Reset, Skip, Cancel) on the main thread, the cache's lock
// released meanwhile.
//
// Lives on the stack of ZIMAPCommandCache::performPendingCommands...; the
// replaying thread only. Holds the cache's lock (through the caller's
// unique_lock) from start to end except while asking.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>

#include "Ostrel/accountcommands/offline/ZIMAPCommandArgument.h"

class ZCommand;
class ZException;
class ZIMAPAccount;
class ZIMAPCommandCache;
class ZIMAPStore;
class ZOLocalFolder;

class ZIMAPCommandReplay {
public:
    ZIMAPCommandReplay(ZIMAPCommandCache &cache, std::unique_lock<std::mutex> &lock,
                       std::shared_ptr<ZIMAPAccount> account, std::shared_ptr<ZIMAPStore> store);
    void run();

    // The steps in an order that selects another folder less often: a step
    // goes ahead of earlier ones that share no folder with it when it works
    // in the folder the step before it selected. Each folder's own steps
    // keep their order, so every folder ends as the log leaves it.
    static QList<ZIMAPCommandArgument::Ref> groupedByFolder(const QList<ZIMAPCommandArgument::Ref> &steps);

private:
    enum class Answer { Reset, Skip, Cancel };

    // Puts the steps on the folder selected last together where no step
    // between depends on them (groupedByFolder); the log is rewritten in
    // the new order at the next save.
    void groupStepsByFolder();

    void perform(const ZIMAPCommandArgument::Ref &argument);
    void performStore(const ZIMAPCommandArgument &argument);
    void performDelete(const ZIMAPCommandArgument &argument);
    void performCopyOrMove(const ZIMAPCommandArgument &argument);
    void performAppend(ZIMAPCommandArgument &argument);
    bool adoptTransferAfterCrash(const ZIMAPCommandArgument &argument, const ZIMAPCommandArgument::Set &sources);
    bool adoptAppendAfterCrash(ZIMAPCommandArgument &argument, qint64 temporaryUID, const QVariantMap &file);
    void finishAppended(ZIMAPCommandArgument &argument, qint64 temporaryUID, qint64 realUID,
                        const QVariantMap &file);
    // Before a copy, move or append that no mark covers: one synced mark
    // for it and the ones that follow it in the log, as far as a crash
    // amid them still tells each step's copies apart (markBatchFrom).
    void markBatchFrom(qsizetype first);
    bool coveredByMark(qint64 type, const QString &folderName, const QList<qint64> &temporaryUIDs) const;
    bool markedHere(const QList<qint64> &temporaryUIDs) const;
    qint64 markedUIDNext(const QString &folderName) const;
    // What the server said about a destination after a step into it.
    void noteArrivals(const QString &folderName, qint64 largestUID);

    ZIMAPCommandArgument::Set realUIDs(const ZIMAPCommandArgument::Set &temporaryUIDs, bool coalesce,
                                       const QString &folderName);
    void invokeInline(const std::shared_ptr<ZCommand> &command);
    void handleFailure(const ZIMAPCommandArgument::Ref &argument, const ZException &e);
    Answer ask(const QString &reason);

    void noteFlags(const QString &folderName, const QVariantMap &byUID, const QVariantMap &byKey);
    void removeTemporaryCopies(const QString &folderName, const QList<qint64> &temporaryUIDs);
    void enqueueUpdate(const QString &folderName);
    // Notes the step's changes in the journal; synced when durable.
    void save(bool durable);
    // Whether the step takes away messages whose making may not be on disk.
    bool madeSinceSync(const ZIMAPCommandArgument &argument) const;

    ZIMAPCommandCache &m_cache;
    std::unique_lock<std::mutex> &m_lock;
    const std::shared_ptr<ZIMAPAccount> m_account;
    const std::shared_ptr<ZIMAPStore> m_store;
    QList<qint64> m_filesToRemove;     // message files done with, removed once the step is saved
    qint64 m_failedTemporaryUID = -1;  // the message of an append the server refused
    QSet<qint64> m_markedHere;         // temporary UIDs of steps this replay marked before sending
    QHash<QString, qint64> m_nextUID;  // per destination: above every message this replay made there
    QSet<QString> m_knownFolders;      // destinations the server has
    QSet<qint64> m_madeSinceSync;      // temporary UIDs of server copies made since the last sync
    bool m_syncedHere = false;         // whether this replay synced anything yet
};
