/*
 * Collects sound names folder by folder into one shared list, to which addSounds appends only new
 * names, so the order of the calls decides the order of the result.
 */
#include "ZAppKit/extensions/ZSoundExtensions.h"

#include "Platform/bundle/ZBundle.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace {

void addSounds(const QString &folder, QStringList &names)
{
    static const QMimeDatabase database;
    const QDir dir(folder);
    if (!dir.exists())
        return;
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Name)) {
        if (entry.suffix().isEmpty())
            continue;
        // Judged by the file name alone; the contents are not read.
        const QMimeType type =
            database.mimeTypeForFile(entry.fileName(), QMimeDatabase::MatchExtension);
        // Cuts only the last suffix, so "bell.soft.ogg" gives "bell.soft". The same name with
        // another audio suffix or in a later folder adds nothing.
        const QString name = entry.completeBaseName();
        if (type.name().startsWith(QLatin1String("audio/")) && !names.contains(name))
            names.append(name);
    }
}

} // namespace

namespace zak {

QStringList ZAK_availableSoundNames()
{
    QStringList names;
    addSounds(ZBundle::mainBundle()->resourcePath(), names);
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString sounds = QDir(data).filePath(QStringLiteral("sounds"));
        addSounds(sounds, names);
        // Themes without a "stereo" folder need no test here, as addSounds returns at once for a
        // missing folder.
        for (const QString &theme : QDir(sounds).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            addSounds(QDir(sounds).filePath(theme + QStringLiteral("/stereo")), names);
    }
    return names;
}

} // namespace zak
