#include "Ostrel/viewer/html/ZOPrivateDirectory.h"

#include "Ostrel/core/ZApplicationFolders.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZPathExtensions.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ostrel {

QString makePrivateDirectory(const QString &prefix)
{
    const QString folder = ZTemporaryFolderPath();
    if (folder.isEmpty())
        return QString();
    QByteArray pattern =
        QFile::encodeName(zb::stringByAppendingPathComponent(folder, zb::ZSanitizeFileName(prefix) + QStringLiteral("-XXXXXX")));
    // mkdtemp makes the directory 0700 and never reuses a name.
    if (!::mkdtemp(pattern.data())) {
        ZLog("Could not create a directory in '%@': %@", folder, QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }
    return QFile::decodeName(pattern);
}

bool removePrivateDirectory(const QString &path)
{
    if (path.isEmpty())
        return true;
    // QDir::removeRecursively removes links, never what they point to.
    if (QDir(path).removeRecursively())
        return true;
    ZLog("Could not remove the directory '%@'", path);
    return false;
}

bool isPathInsideDirectory(const QString &path, const QString &directory)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(directory).canonicalFilePath();
    if (canonical.isEmpty() || root.isEmpty())
        return false;
    return canonical.startsWith(root + u'/');
}

} // namespace ostrel
