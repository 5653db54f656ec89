// The repair of a message cache after its directory changed behind it (or
// its index was damaged): elements whose files changed are read again,
// files without element are listed, and a UID-named file no element claims
// is moved aside into ".Orphans" (never deleted: its body is fetched again
// when needed, and the file stays there for the user).
#include "Ostrel/mirror/cache/ZOMessageCache.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <cerrno>
#include <cstring>

#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/cache/ZOMessageFiles.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"

namespace {

// Names a repair never takes for messages: hidden files (temporaries,
// ".TemporaryItems", ".Orphans"), editors' backups, the index files and
// what was moved aside.
bool isSkippedName(const QString &name)
{
    return name.isEmpty() || name.startsWith(u'.') || name.endsWith(u'~') || name.endsWith(QLatin1String(".corrupt"))
           || name == QLatin1String("MessageCache") || name == QLatin1String("MessageStatus")
           || name == QLatin1String("MessageIndexArchive");
}

// A UID name: decimal digits, maybe followed by one "." and nothing else.
// Its UID is -1 when the digits do not fit (no element can have it).
bool isUidName(const QByteArray &name, qint64 *uid)
{
    qsizetype digits = 0;
    while (digits < name.size() && name.at(digits) >= '0' && name.at(digits) <= '9')
        ++digits;
    if (digits == 0 || !(digits == name.size() || (digits + 1 == name.size() && name.endsWith('.'))))
        return false;
    bool ok = false;
    const qint64 value = name.left(digits).toLongLong(&ok);
    *uid = ok ? value : -1;
    return true;
}

} // namespace

void ZOMessageCache::rebuildElements(bool recovering)
{
    bool announced = false;
    auto announce = [&] {
        if (!announced)
            ZLog("Rebuilding cache of '%@'...", _path);
        announced = true;
    };
    bool changed = recovering;

    // Files changed since their elements were made.
    for (qsizetype i = _elements.size() - 1; i >= 0; --i) {
        ZOCacheElement &element = *_elements.at(i);
        const QString path = pathForElementLocked(element);
        double time = 0;
        if (path.isNull() || !ostrel::messageFileAttributes(path, &time, nullptr))
            continue; // a missing file: the element stays
        if (time == element.lastModifiedTimeInterval())
            continue;
        if (updateElement(element, path)) {
            announce();
            ZLog("Update cache: '%@' might be modified", fileNameForElementLocked(element));
            changed = true;
        }
    }

    // Files no element claims.
    QHash<qint64, int> uids;
    QHash<QByteArray, int> names;
    for (const auto &element : std::as_const(_elements)) {
        if (element->hasString(ZOCacheElement::Field::FileName))
            ++names[element->fileName()];
        else if (element->uid() >= 0)
            ++uids[element->uid()];
    }
    // Links are never followed: a repair reads only files of the directory.
    const QStringList entries =
        QDir(_path).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Unsorted);
    for (const QString &entry : entries) {
        if (isSkippedName(entry))
            continue;
        const QByteArray name = QFile::encodeName(entry);
        if (_namesInFlight.contains(name))
            continue; // an append's file, its element on the way
        qint64 uid = -1;
        if (isUidName(name, &uid)) {
            auto claimed = uids.find(uid);
            if (uid >= 0 && claimed != uids.end() && claimed.value() > 0) {
                --claimed.value();
                continue;
            }
            announce();
            int error = 0;
            const QString aside =
                ostrel::moveFileAside(_path + u'/' + entry, _path + u'/' + orphanDirectoryName(), &error);
            if (aside.isNull())
                ZLog("%@: %@", QStringLiteral("-[ZOMessageCache _rebuildElements]"),
                     QString::fromLocal8Bit(std::strerror(error)));
            else
                ZLog("Orphan '%@' moved to '%@'", entry, aside);
            continue;
        }
        auto claimed = names.find(name);
        if (claimed != names.end() && claimed.value() > 0) {
            --claimed.value();
            continue;
        }
        if (auto element = ZOCacheElement::elementWithContentsOfFile(_path + u'/' + entry)) {
            _elements.append(element);
            enterElement(element);
            announce();
            ZLog("Add cache: '%@' found", entry);
            changed = true;
        }
    }

    // What a crash left: temporaries of index writes (none is under way: they
    // are made under the cache lock), and of appends when none of this
    // process's is under way.
    QStringList patterns = {QStringLiteral(".MessageCache.*"), QStringLiteral(".MessageStatus.*")};
    if (_appendsRunning == 0)
        patterns << QLatin1String(ostrel::messageTemporaryPrefix) + u'*';
    for (const QString &entry : QDir(_path).entryList(patterns, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(_path + u'/' + entry);

    calcStatus();
    try {
        if (changed || _modified)
            writeIndexAndStatus();
        else
            syncModificationDate();
    } catch (const ZException &e) {
        // The folder still opens with what was found; the last close writes
        // again.
        ZLog("%@: %@", QStringLiteral("-[ZOMessageCache _rebuildElements]"), e.description());
        _modified = true;
    }
}

bool ZOMessageCache::updateElement(ZOCacheElement &element, const QString &path)
{
    const auto fresh = ZOCacheElement::elementWithContentsOfFile(path);
    if (!fresh)
        return false;
    element.setLastModifiedTimeInterval(fresh->lastModifiedTimeInterval());
    element.setHeaderSize(fresh->headerSize());
    if (element.uid() < 0)
        element.setSize(fresh->size());
    for (int i = ZOCacheElement::firstHeaderField; i < ZOCacheElement::fieldCount; ++i)
        element.setString(ZOCacheElement::Field(i), fresh->string(ZOCacheElement::Field(i)));
    return true;
}

bool ZOMessageCache::updateHeaderSizeOfElement(ZOCacheElement &element, const QString &path)
{
    const qint64 size = ostrel::measureHeaderSize(path);
    if (size < 0 || size >= qint64(ZOCacheElement::unknownHeaderSize))
        return false;
    element.setHeaderSize(quint32(size));
    return true;
}

QString ZOMessageCache::fileNameForElementLocked(const ZOCacheElement &element) const
{
    if (element.uid() >= 0)
        return QString::number(element.uid());
    if (!element.hasString(ZOCacheElement::Field::FileName))
        return QString();
    const QByteArray name = element.fileName();
    return ostrel::isPlainFileName(name) ? QFile::decodeName(name) : QString();
}

QString ZOMessageCache::pathForElementLocked(const ZOCacheElement &element) const
{
    const QString name = fileNameForElementLocked(element);
    return name.isNull() ? QString() : _path + u'/' + name;
}
