#pragma once
// ZIMAPCommandJournal: the replay's journal, "CommandJournal" beside
// "CommandCache" in ".OfflineCache". Rewriting the whole log after each
// replayed step costs a file written, synced, renamed and its folder synced;
// the journal instead appends what a step changed (steps finished, UIDs
// learned, the step in flight) to one open file, and "CommandCache" is
// rewritten only at the end of a replay or when the journal grows large.
//
// The journal names the "CommandCache" it continues by a digest of its
// bytes: after a crash between rewriting "CommandCache" and removing the
// journal, the old journal no longer matches and is ignored. A record cut
// short by a crash ends the journal; what came before it holds. The format
// is in docs/offline-journal.md.
//
// Implemented in ZIMAPCommandCacheFiles.cpp. The parsing half is stateless
// (any thread); an object is one open journal
// file, used under its cache's lock.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>

class ZIMAPCommandJournal {
public:
    // "CommandJournal 1\n", then the digest.
    static const QByteArray magic;
    static constexpr qsizetype digestLength = 32;
    static constexpr qsizetype checkLength = 8;
    // A record longer than this is taken as damage.
    static constexpr quint32 maxRecordLength = 16u * 1024 * 1024;

    // What a journal's bytes hold for a given "CommandCache".
    struct Contents {
        bool matches = false;         // the header names that "CommandCache"
        QList<QVariantList> records;  // whole, checked records, oldest first
        qint64 validBytes = 0;        // header and whole records
        QString problem;              // why reading stopped early; empty at a clean end
    };

    // The digest of a "CommandCache" file's bytes.
    static QByteArray digestOf(const QByteArray &cacheBytes);
    // The journal's records when its header carries the digest; never raises.
    static Contents parse(const QByteArray &journalBytes, const QByteArray &cacheDigest);
    // The bytes of a header and of one record (an array of operations).
    static QByteArray headerFor(const QByteArray &cacheDigest);
    static QByteArray recordFor(const QVariantList &operations);

    explicit ZIMAPCommandJournal(QString path);
    ~ZIMAPCommandJournal();
    ZIMAPCommandJournal(const ZIMAPCommandJournal &) = delete;
    ZIMAPCommandJournal &operator=(const ZIMAPCommandJournal &) = delete;

    // Makes the file anew (mode 0600) with the header for that digest, its
    // name synced in its folder. False with *error when it could not.
    bool start(const QByteArray &cacheDigest, QString *error);
    bool isStarted() const { return m_fd >= 0; }
    // Appends a record; synced to disk before it returns when asked.
    bool append(const QVariantList &operations, bool sync, QString *error);
    // Syncs what was appended and not synced yet.
    bool sync(QString *error);
    // Closes and removes the file (a stale journal that stays is harmless:
    // it no longer matches).
    void remove();
    qint64 size() const { return m_size; }

private:
    void close();

    const QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
    bool m_unsynced = false;
};
