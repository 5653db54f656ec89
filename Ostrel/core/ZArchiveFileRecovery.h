#pragma once
// Reading and writing the small typedstream files the program keeps for
// years in its data folder (the signatures, the address history): a file
// that does not read never stops the program. It is renamed aside whole
// ("<name>.corrupt-<time>"), its "~" backup is tried, and otherwise the
// caller starts empty; the caller gets one text for the user. Writing keeps
// the previous file as "<name>~" and replaces the file atomically; both are
// left readable by the user only.
//
// No state; any thread (the caller serialises writes of one file).

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <functional>

namespace ostrel {

struct ZRecoveredArchive {
    QVariant root;   // the root object read; empty when nothing was read
    QString problem; // null when the file read, or there was none
};

// The root of the archive at path, passed to check, which raises (a
// ZException) when the root has the wrong shape and may convert it. what
// names the contents in the user's text ("signatures").
ZRecoveredArchive readArchiveWithRecovery(const QString &path, const QString &what,
                                          const std::function<QVariant(const QVariant &)> &check);

// Renames the file to "<name>.corrupt-<time>" (then "-2", "-3"...) without
// replacing anything; null when it could not be moved.
QString setArchiveAside(const QString &path);

enum class ZArchiveBackup {
    KeepPrevious, // the "~" file is the previous content
    SameAsNew,    // the "~" file gets the new content too: what was removed leaves the disk
};
// Writes with the "~" backup, atomically, then makes both 0600. False when
// nothing was written.
bool writeArchiveFile(const QByteArray &data, const QString &path,
                      ZArchiveBackup backup = ZArchiveBackup::KeepPrevious);

} // namespace ostrel
