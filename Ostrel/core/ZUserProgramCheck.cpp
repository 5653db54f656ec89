/*
 * Takes the file's status once and returns the text of the first test that fails, else null.
 */
#include "Ostrel/core/ZUserProgramCheck.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

QString ostrel::unsafeUserProgramReason(const QString &path)
{
    struct stat status {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("The script '%1' cannot be read: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("The script '%1' is not a regular file.").arg(path);
    if (status.st_uid != ::getuid())
        return QStringLiteral("The script '%1' belongs to another user.").arg(path);
    // One of the two bits is enough: mode 0775 is refused for its group bit, while 0755 and 0700
    // pass.
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("The script '%1' may be changed by other users.").arg(path);
    return QString();
}
