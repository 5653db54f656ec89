/*
 * Reads and writes archive files so that one that cannot be read is set aside and reported instead
 * of stopping the caller. A read passes through the caller's check, and a ZException on the way
 * moves the file aside and turns to the backup, with the outcome told in one text. A write leaves
 * a backup beside the file, which a later failed read can fall back on.
 */
#include "Ostrel/core/ZArchiveFileRecovery.h"

#include "Platform/archive/ZUnarchiver.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZDataExtensions.h"
#include "ZBasic/files/ZPathExtensions.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int maxArchiveAsideNames = 100;

bool archiveEntryExists(const QString &path)
{
    // lstat does not follow links, so a link whose target is gone still counts as an entry:
    // reading it then fails and is reported, instead of passing for a file that was never there.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString archiveErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QVariant readArchiveRoot(const QString &path, const std::function<QVariant(const QVariant &)> &check)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ZException::raise(NSInvalidUnarchiveOperationException, "%@", file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll() may return only part of the file after an error, so the error state is asked
    // before the bytes are decoded.
    if (file.error() != QFileDevice::NoError)
        ZException::raise(NSInvalidUnarchiveOperationException, "%@", file.errorString());
    return check(ZUnarchiver::unarchiveObjectWithData(bytes));
}

} // namespace

namespace ostrel {

QString setArchiveAside(const QString &path)
{
    const QString stem = path + QStringLiteral(".corrupt-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QByteArray fsPath = QFile::encodeName(path);
    for (int n = 1; n <= maxArchiveAsideNames; ++n) {
        // The stamp counts whole seconds, so a second file set aside within the same second finds
        // the stem taken and gets "-2", the next "-3", up to "-100".
        const QString aside = n == 1 ? stem : stem + QLatin1Char('-') + QString::number(n);
        // link, not rename: rename would replace an entry of that name.
        if (::link(fsPath.constData(), QFile::encodeName(aside).constData()) == 0) {
            // Both names now refer to the same file, so dropping the old one loses nothing. If
            // that fails the contents are still kept, and the new name is returned all the same.
            if (::unlink(fsPath.constData()) != 0)
                ZLog("Could not remove '%@' after keeping it as '%@': %@", path, aside, archiveErrnoText(errno));
            return aside;
        }
        // Only a taken name is worth another try; a file system without hard links, for example,
        // would refuse the next name as well.
        if (errno != EEXIST) {
            ZLog("Could not keep '%@' as '%@': %@", path, aside, archiveErrnoText(errno));
            return QString();
        }
    }
    return QString();
}

ZRecoveredArchive readArchiveWithRecovery(const QString &path, const QString &what,
                                          const std::function<QVariant(const QVariant &)> &check)
{
    ZRecoveredArchive result;
    // A missing file is no problem: both fields stay empty and the backup is not consulted.
    if (!archiveEntryExists(path)) return result;
    try {
        result.root = readArchiveRoot(path, check);
        return result;
    } catch (const ZException &e) {
        ZLog("Could not read %@ from '%@': %@", what, path, e.reason());
        // The unreadable file leaves its place before the backup is tried; otherwise the next
        // write would take it as the previous content and put it over a good backup.
        const QString aside = setArchiveAside(path);
        const QString kept =
            aside.isNull() ? ZLocalizedString("MessageEditor", "It could not be set aside and stays where it is.")
                           : zFormat(ZLocalizedString("MessageEditor", "It was kept as \"%@\"."), aside);
        const QString backup = zb::ZB_backupPath(path);
        if (archiveEntryExists(backup)) {
            try {
                result.root = readArchiveRoot(backup, check);
                result.problem = zFormat(ZLocalizedString("MessageEditor", "The %@ file \"%@\" could not be read "
                                                                           "(%@). %@ The %@ were read from its "
                                                                           "backup \"%@\"."),
                                         what, path, e.reason(), kept, what, backup);
                return result;
            } catch (const ZException &backupFailure) {
                ZLog("Could not read %@ from '%@': %@", what, backup, backupFailure.reason());
                result.root = QVariant();
            }
        }
        result.problem = zFormat(ZLocalizedString("MessageEditor", "The %@ file \"%@\" could not be read (%@). %@ "
                                                                   "The list starts empty."),
                                 what, path, e.reason(), kept);
        return result;
    }
}

bool writeArchiveFile(const QByteArray &data, const QString &path, ZArchiveBackup backupKind)
{
    // This is the only failure reported to the caller; trouble with the backup or the permissions
    // further down does not change the result.
    if (!zb::writeWithBackupToFile(data, path, zb::ZAtomically::Yes)) return false;
    if (backupKind == ZArchiveBackup::SameAsNew) {
        // This must follow the write above, which has just put the previous content into the
        // backup.
        QSaveFile copy(zb::ZB_backupPath(path));
        // QSaveFile leaves the target untouched until commit() succeeds, so after a failure the
        // backup still holds the previous content and is removed.
        if (!copy.open(QIODevice::WriteOnly) || copy.write(data) != data.size() || !copy.commit()) {
            // Better no backup than one that keeps what the user removed.
            ZLog("Could not replace the backup of '%@': %@", path, copy.errorString());
            QFile::remove(zb::ZB_backupPath(path));
        }
    }
    // A file written by an older version may have been readable by others;
    // these lists name the people the user writes to.
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile::setPermissions(path, owner);
    const QString backup = zb::ZB_backupPath(path);
    if (QFile::exists(backup)) QFile::setPermissions(backup, owner);
    return true;
}

} // namespace ostrel
