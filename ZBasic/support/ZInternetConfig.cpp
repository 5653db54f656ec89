/*
 * Answers which MIME type an extension maps to, from Qt's MIME database, and which desktop entry
 * handles a URL scheme, from mimeapps.list files. Reading a handler goes through the files in
 * priority order and takes the first listed entry that is installed. Writing changes just the
 * user's own file in the config directory, which is also the first one read. Both sides check the
 * scheme and entry id and build the same lower-case key. Handlers are not cached, so a lookup
 * reads the files anew.
 */
#include "ZBasic/support/ZInternetConfig.h"

#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStandardPaths>

Z_DEFINE_CLASS(ZInternetConfig, ZObject, 0) {}

namespace {

const QLatin1String defaultApplicationsGroup("[Default Applications]");

// A scheme starts with an ASCII letter and goes on with ASCII letters, digits, "+", "-" or ".".
// Since it becomes part of a key, this also keeps "=" and line breaks out of the file.
bool isSchemeName(const QString &scheme)
{
    if (scheme.isEmpty() || !(scheme.at(0).isLetter() && scheme.at(0).unicode() < 0x80))
        return false;
    for (QChar c : scheme) {
        const char16_t u = c.unicode();
        if (!(u < 0x80 && (QChar::isLetterOrNumber(u) || u == '+' || u == '-' || u == '.')))
            return false;
    }
    return true;
}

// Desktop entry ids: letters, digits, "-", "_" and "." only, so a name can
// never add lines or keys to the file.
bool isDesktopId(const QString &name)
{
    // With no leading dot and no slash accepted, an id stays a plain file name when isInstalled
    // appends it to the applications directory. The dot test also makes setApplicationCreator
    // refuse an empty name, which has become ".desktop" by then.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (!(u < 0x80 && (QChar::isLetterOrNumber(u) || u == '-' || u == '_' || u == '.')))
            return false;
    }
    return true;
}

// Qt lists the writable directory first, so the user's file comes before system-wide ones; the
// config directories as a group come before the data directories.
QStringList mimeappsFiles()
{
    QStringList files;
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        files.append(dir + QLatin1String("/mimeapps.list"));
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        files.append(dir + QLatin1String("/applications/mimeapps.list"));
    return files;
}

bool isInstalled(const QString &desktopId)
{
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        if (QFileInfo::exists(dir + QLatin1String("/applications/") + desktopId))
            return true;
    return false;
}

// The value of key in the [Default Applications] group, or a null text.
QString defaultFor(const QString &file, const QString &key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    bool inGroup = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        // A header decides anew whether the lines after it count, so the same key under another
        // group is passed over.
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == defaultApplicationsGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return QString();
}

ZMapEntry entryFor(const QMimeType &type, const QString &extension)
{
    ZMapEntry entry;
    entry.extension = extension;
    entry.MIMEType = type.name();
    entry.entryName = type.comment();
    return entry;
}

} // namespace

std::shared_ptr<ZInternetConfig> ZInternetConfig::internetConfig()
{
    return std::make_shared<ZInternetConfig>();
}

quint32 ZInternetConfig::applicationSignature() { return 0x3F3F3F3F; }

QString ZInternetConfig::_helperKeyForScheme(const QString &scheme)
{
    return QStringLiteral("Helper\u2022") + scheme;
}

// A file whose entries are all malformed or not installed does not end the search; the next file
// is tried. With "a.desktop;b.desktop" and just b installed, name becomes "b.desktop". The outputs
// stay untouched when the answer is false.
bool ZInternetConfig::getApplicationCreator(quint32 *creator, QString *name, const QString &scheme) const
{
    if (!isSchemeName(scheme))
        return false;
    const QString key = QLatin1String("x-scheme-handler/") + scheme.toLower();
    for (const QString &file : mimeappsFiles()) {
        const QString value = defaultFor(file, key);
        if (value.isNull())
            continue;
        for (const QString &id : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString trimmed = id.trimmed();
            if (!isDesktopId(trimmed) || !isInstalled(trimmed))
                continue;
            if (creator)
                *creator = 0;
            if (name)
                *name = trimmed;
            return true;
        }
    }
    return false;
}

// Reads the whole list, changes or adds one entry and writes everything back, so other groups and
// keys survive. For "mailer" and "MAILTO" the entry is "x-scheme-handler/mailto=mailer.desktop".
// Whether it is installed is not checked here, but getApplicationCreator skips it until it is.
bool ZInternetConfig::setApplicationCreator(quint32 creator, const QString &name, const QString &scheme)
{
    Q_UNUSED(creator);
    QString id = name;
    if (!id.endsWith(QLatin1String(".desktop")))
        id += QLatin1String(".desktop");
    if (!isSchemeName(scheme) || !isDesktopId(id))
        return false;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString path = dir + QLatin1String("/mimeapps.list");
    const QString key = QLatin1String("x-scheme-handler/") + scheme.toLower();

    QStringList lines;
    QFile existing(path);
    const bool existed = existing.open(QIODevice::ReadOnly | QIODevice::Text);
    if (existed)
        lines = QString::fromUtf8(existing.readAll()).split(QLatin1Char('\n'));
    existing.close();
    // A file ending in a line break splits into a last empty text. Writing adds a break again, so
    // keeping that text would grow the file by a blank line each time.
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();

    qsizetype group = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines.at(i).trimmed() == defaultApplicationsGroup)
            group = i;
    const QString entry = key + QLatin1Char('=') + id;
    if (group < 0) {
        if (!lines.isEmpty())
            lines.append(QString());
        lines.append(defaultApplicationsGroup);
        lines.append(entry);
    } else {
        qsizetype i = group + 1;
        bool replaced = false;
        // The search ends at the next header, so the same key in a later group is not overwritten.
        for (; i < lines.size() && !lines.at(i).trimmed().startsWith(QLatin1Char('[')); ++i) {
            const qsizetype eq = lines.at(i).indexOf(QLatin1Char('='));
            if (eq > 0 && lines.at(i).left(eq).trimmed() == key) {
                lines[i] = entry;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            lines.insert(group + 1, entry);
    }

    if (!QDir().mkpath(dir))
        return false;
    // QSaveFile writes to a temporary file and replaces the list on commit, so a short write
    // leaves the old list in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // When no earlier list could be opened, the new one is readable and writable by its owner
    // alone.
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    if (file.write(bytes) != bytes.size() || !zCommitDurably(file)) {
        ZLog("ICSetPref() returned error %d while setting key '%@'", -1, _helperKeyForScheme(scheme));
        return false;
    }
    return true;
}

bool ZInternetConfig::getMapEntry(ZMapEntry *entry, const QString &fileType) const
{
    if (fileType.isEmpty())
        return false;
    // A quoted four-character code names a type code, which has no entry here.
    if (fileType.size() == 6 && fileType.startsWith(QLatin1Char('\'')) &&
        fileType.endsWith(QLatin1Char('\'')))
        return false;
    return getMapEntry(entry, 0, 0, fileType);
}

// The lookup needs a name, not a file: "pdf" is tried as "a.pdf" and "tar.gz" as "a.tar.gz". A
// slash is refused because it would turn the text into a path. The entry is written just on
// success and may be null to ask whether a mapping exists.
bool ZInternetConfig::getMapEntry(ZMapEntry *entry, quint32 hfsTypeCode, quint32 hfsCreatorCode,
                                  const QString &extension) const
{
    Q_UNUSED(hfsTypeCode);
    Q_UNUSED(hfsCreatorCode);
    if (extension.isEmpty() || extension.contains(QLatin1Char('/')))
        return false;
    static const QMimeDatabase database;
    const QList<QMimeType> types = database.mimeTypesForFileName(QLatin1String("a.") + extension);
    if (types.isEmpty() || types.front().isDefault())
        return false;
    if (entry)
        *entry = entryFor(types.front(), extension);
    return true;
}
