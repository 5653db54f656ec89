#pragma once
// Records the fsync and fdatasync calls of the process while it lives, with
// the path each descriptor stood for, so a test can check that a write was
// made durable: the new file synced before it replaced the old one, the folder
// synced after. Calls reach the disk unless the test makes them fail. One
// recorder at a time.
//
// It works by defining fsync and fdatasync in the test program: the dynamic
// linker binds every library's calls to those, which record and pass on.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class ZSyncRecorder {
public:
    struct Sync {
        QString path; // what the descriptor named ("... (deleted)" for an unlinked file)
        bool directory = false;
    };
    // Called on the syncing thread just before each sync is passed on, with
    // no lock held: it may look at the disk as it is at that moment.
    using Observer = std::function<void(const Sync &)>;

    explicit ZSyncRecorder(Observer observer = {});
    ~ZSyncRecorder();
    ZSyncRecorder(const ZSyncRecorder &) = delete;
    ZSyncRecorder &operator=(const ZSyncRecorder &) = delete;

    QList<Sync> syncs() const;
    // From now on every sync is recorded and then fails with the error
    // instead of reaching the disk (0: pass them on again), as a disk that
    // cannot keep the bytes would answer.
    void failSyncsWith(int error);
    // True when the folder (or the file) at path was synced; paths compare
    // after resolving links.
    bool directorySynced(const QString &path) const;
    bool fileSynced(const QString &path) const;

private:
    Observer m_observer;
};
