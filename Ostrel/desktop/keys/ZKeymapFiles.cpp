/*
 * Finds the key binding file to use and loads it into a key bind manager. setupKeymap first moves
 * a file from the old hidden name to the current one, then prefers the custom file over the
 * default path it was given, and returns the path it chose.
 */
#include "Ostrel/desktop/keys/ZKeymapFiles.h"

#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/keys/ZKeyBindManager.h"

#include <QFile>
#include <QFileInfo>

namespace ostrel {

QString customKeyBindingPath(const QString &supportFolder)
{
    return supportFolder + QStringLiteral("/CustomKeyBinding.plist");
}

QString customKeyBindingPathOld(const QString &supportFolder)
{
    return supportFolder + QStringLiteral("/.CustomKeyBinding.plist");
}

QString customMenuKeyBindingPath(const QString &supportFolder)
{
    return supportFolder + QStringLiteral("/CustomMenuKeyBinding.plist");
}

QString defaultKeyBindingPath()
{
    return ZBundle::mainBundle()->pathForResource(QStringLiteral("DefaultKeyBinding"),
                                                  QStringLiteral("plist"));
}

QString setupKeymap(const QString &supportFolder, const QString &defaultPath,
                    ZKeyBindManager *manager)
{
    QString path;
    if (!supportFolder.isEmpty()) {
        const QString custom = customKeyBindingPath(supportFolder);
        const QString old = customKeyBindingPathOld(supportFolder);
        // lstat-like checks: a dangling link under the old name still counts.
        if (QFileInfo(old).exists() || QFileInfo(old).isSymLink()) {
            // A file under the new name wins and the old one is dropped; otherwise the old one
            // takes the new name.
            if (QFileInfo(custom).exists())
                QFile::remove(old);
            else
                QFile::rename(old, custom);
        }
        // Asked again after the rename, so a file just moved is picked up in the same run, while a
        // dangling link falls through to the default.
        if (QFileInfo(custom).exists()) path = custom;
    }
    if (path.isEmpty()) path = defaultPath;
    if (path.isEmpty()) return QString();
    (manager ? *manager : *ZKeyBindManager::defaultManager()).addKeyBindingFromFile(path);
    return path;
}

} // namespace ostrel
