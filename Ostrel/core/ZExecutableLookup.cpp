/*
 * Picks the file to run as a helper program. A configured path is judged by unsafeExecutableReason
 * and that verdict is final, while an empty setting leads to a walk through PATH that stops at the
 * first match. Both routes ask the system about the file at the moment of the call.
 */
#include "Ostrel/core/ZExecutableLookup.h"

#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

QString unsafeExecutableReason(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        return QStringLiteral("is not an absolute path");
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::stat(native.constData(), &status) != 0) return QStringLiteral("does not exist");
    // Folders usually carry execute permission too, so access alone would let one through.
    if (!S_ISREG(status.st_mode)) return QStringLiteral("is not a regular file");
    if (::access(native.constData(), X_OK) != 0) return QStringLiteral("is not executable");
    // Anyone else who may rewrite it decides what runs under our name.
    if (status.st_mode & (S_IWGRP | S_IWOTH)) return QStringLiteral("may be changed by others");
    // The null string is the pass result, which findExecutable tests with isNull.
    return QString();
}

ZExecutableChoice findExecutable(const QString &configured, const QString &name)
{
    if (!configured.isEmpty()) {
        const QString why = unsafeExecutableReason(configured);
        if (!why.isNull()) return {QString(), why};
        return {QFileInfo(configured).absoluteFilePath(), QString()};
    }
    const QString searchPath = QString::fromLocal8Bit(qgetenv("PATH"));
    for (const QString &folder : searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!QFileInfo(folder).isAbsolute()) continue;
        const QString candidate = folder + QLatin1Char('/') + name;
        const QByteArray native = QFile::encodeName(candidate);
        struct stat status {};
        // An entry that fails is passed over without a reason, and the walk goes on to the next
        // folder.
        if (::stat(native.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::access(native.constData(), X_OK) == 0)
            return {candidate, QString()};
    }
    return {QString(), QStringLiteral("is not on the search path")};
}

} // namespace ostrel
