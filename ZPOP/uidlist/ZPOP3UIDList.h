#pragma once
// ZPOP3UIDList: a POP3 account's memory of the messages it has seen on the
// server, by UID, kept from run to run in the file "MessageUIDLArchive" of
// the account folder (a typedstream archive of a dictionary from UID to
// UIDElement). It splits a fresh UIDL listing into the messages to download
// and those to delete from the server under the account's leave-on-server
// settings, and forgets UIDs the server no longer lists.
//
// Any thread: the commands of one account share one list. _elementsLock
// guards _elements, the marks of its elements and _modified; it is never
// held while calling out, and a thread that already holds it gets
// NSInternalInconsistencyException instead of a deadlock. archive() encodes
// and writes under that one lock, so the file last written always holds the
// newest state; a failed write leaves the list modified, to be written
// again.

#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "Platform/core/ZDate.h"
#include "Platform/runtime/ZObject.h"
#include "ZPOP/protocol/ZPOP3Infos.h"

class UIDElement;
class ZFile;

extern const QString ZPOP3UIDListFileName;       // "MessageUIDLArchive"
extern const QString ZPOP3UIDListHiddenFileName; // ".MessageUIDLArchive", the older name

// The account's leave-on-server settings, as the decision reads them.
struct ZPOP3LeaveOnServer {
    bool leavesOnServer = false;
    bool leavesAwhile = false;   // only for daysOnServer days
    qint64 daysOnServer = 0;
    bool deletesWhenEmptyTrash = false; // delete what the user deleted from the Trash
};

class ZPOP3UIDList : public ZObject {
    Z_OBJECT(ZPOP3UIDList)
public:
    // Reads the list of the account folder; see the constructor.
    static std::shared_ptr<ZPOP3UIDList> UIDListWithDirectoryFile(std::shared_ptr<ZFile> directory);
    // A file under the older hidden name is renamed first (or deleted when
    // the current one exists too). A missing or empty file gives an empty
    // list. A file that cannot be read, or is no such archive, raises with
    // the archiver's exception name and "Could not read POP3 UIDs from
    // '%@': %@": the list is not made, so nothing is overwritten.
    explicit ZPOP3UIDList(std::shared_ptr<ZFile> directory);
    // Writes the list when it is still modified (a failure is logged).
    ~ZPOP3UIDList() override;

    const std::shared_ptr<ZFile> &directoryFile() const { return _directoryFile; }
    QString archivePath() const;

    qint64 count() const;
    bool isModified() const;

    // Records the UID as received, keeping its logged mark.
    void addUID(const QString &uid);
    // Creates the element of a new UID, then sets both marks where they
    // differ. A null UID is ignored.
    void addUID(const QString &uid, bool received, bool logged);
    // Always marks the list modified.
    void removeUID(const QString &uid);
    void removeAllUIDs();

    // False for an unknown UID.
    bool isReceivedForUID(const QString &uid) const;
    bool isLoggedForUID(const QString &uid) const;
    bool deletedFromTrashForUID(const QString &uid) const;
    // Known UIDs only; modified only when a mark changes. The list forms
    // take the lock once.
    void setReceived(bool received, const QString &uid);
    void setLogged(bool logged, const QString &uid);
    void setDeletedFromTrash(bool deleted, const QString &uid);
    void setReceived(bool received, const QStringList &uids);
    void setLogged(bool logged, const QStringList &uids);
    void setDeletedFromTrash(bool deleted, const QStringList &uids);

    // The leave-on-server decision over the server's UIDL entries, under one
    // lock. newUIDInfos gets the entries to download, deleteUIDInfos those
    // to delete from the server, both in server order and holding the given
    // objects (empty when none). An entry can stand in both: download it,
    // then delete it. An empty listing forgets every UID; an empty list
    // takes every entry as new (and to delete unless messages stay on the
    // server) and is left as it is for the caller to fill; otherwise
    // entries without UID are skipped and UIDs the server no longer lists
    // are forgotten.
    void parseUIDInfos(const ZPOP3UIDInfoList &infos, ZPOP3UIDInfoList *newUIDInfos,
                       ZPOP3UIDInfoList *deleteUIDInfos, const ZPOP3LeaveOnServer &settings);

    // The clock of the days-on-server decision (tests); null restores the
    // system's. The dates the list records stay the system's.
    using Clock = ZDate (*)();
    static void setClock(Clock clock);

    // Writes the file (atomically, the previous one kept as a backup) when
    // the list is modified. True when nothing needed writing or the write
    // succeeded; false, logged "Could not write POP3 UIDs to '%@'", when it
    // failed: the list stays modified. An encoding failure is raised.
    bool archive();

private:
    class Locker;
    void readFile();
    std::shared_ptr<UIDElement> elementLocked(const QString &uid) const;
    void addUIDLocked(const QString &uid, bool received, bool logged);
    template <typename Set> void setMarkLocked(const QString &uid, bool value, Set set);

    std::shared_ptr<ZFile> _directoryFile;
    mutable std::mutex _elementsLock;
    mutable std::atomic<std::thread::id> _lockOwner{}; // the thread holding _elementsLock
    QHash<QString, std::shared_ptr<UIDElement>> _elements; // guarded by _elementsLock
    bool _modified = false;                                 // guarded by _elementsLock
};
