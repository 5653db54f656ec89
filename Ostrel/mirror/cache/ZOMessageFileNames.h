#pragma once
// ZOMessageFileNames: the names of one message cache's message files that
// the index does not hold yet or no longer holds: a new file's final name
// (its UID, or "<time>.<pid>_<counter>" for a message without one), the
// names "in flight" (linked into place, their elements not yet added, which
// a repair leaves alone and no time stamp may hide), the generated names of
// expunged messages (never given again, so a crash before the index is
// written cannot give a new message the old one's element), and whether an
// append is under way (its hidden temporaries are no leftovers). No lock:
// the message cache's lock guards it.

#include <QByteArray>
#include <QSet>
#include <QString>

class ZOMessageFileNames {
public:
    // The "Message" directory.
    explicit ZOMessageFileNames(const QString &directory);

    // Where one append's generated names have got to: its next name in the
    // same second goes on from there.
    struct Counter {
        qint64 lastTime = 0;
        qint64 lastNumber = 0;
    };
    // Moves the written file at temporary to its final name (the temporary
    // name is gone afterwards) and keeps the name in flight; answers the
    // final path. A UID name that is taken
    // is written over (logged); a generated name moves on past taken and
    // retired names. Raises NSGenericException "Cannot write '%@': %s" when
    // no name can be given.
    QString claim(const QString &temporary, qint64 uid, Counter &counter);
    void release(const QByteArray &name);
    bool isInFlight(const QByteArray &name) const { return _inFlight.contains(name); }
    bool hasNamesInFlight() const { return !_inFlight.isEmpty(); }
    // An expunged message's generated name.
    void retire(const QByteArray &name) { _retired.insert(name); }

    void beginAppend() { ++_appendsRunning; }
    void endAppend() { --_appendsRunning; }
    bool isAppending() const { return _appendsRunning > 0; }

private:
    QString claimUidName(const QString &temporary, qint64 uid);
    QString claimGeneratedName(const QString &temporary, Counter &counter);

    const QString _directory;
    QSet<QByteArray> _inFlight;
    QSet<QByteArray> _retired;
    qint64 _appendsRunning = 0;
};
