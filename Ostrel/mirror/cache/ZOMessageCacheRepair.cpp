#include "Ostrel/mirror/cache/ZOMessageCacheRepair.h"

#include <QDir>
#include <QFile>
#include <cstring>

#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/cache/ZOCacheElementList.h"
#include "Ostrel/mirror/cache/ZOMessageCacheIndex.h"
#include "Ostrel/mirror/cache/ZOMessageFileNames.h"
#include "Ostrel/mirror/cache/ZOMessageFiles.h"
#include "Platform/core/ZLog.h"

namespace {

// Names a repair never takes for messages: hidden files (temporaries,
// ".TemporaryItems", ".Orphans"), editors' backups, the index files and
// what was moved aside.
bool isSkippedName(const QString &name)
{
    return name.isEmpty() || name.startsWith(u'.') || name.endsWith(u'~') || name.endsWith(QLatin1String(".corrupt"))
           || name == ZOMessageCacheIndex::cacheFileName() || name == ZOMessageCacheIndex::statusFileName()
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

// Takes one claim of the key; false when none is left.
template <typename Key> bool takeClaim(QHash<Key, int> &claims, const Key &key)
{
    auto claimed = claims.find(key);
    if (claimed == claims.end() || claimed.value() <= 0)
        return false;
    --claimed.value();
    return true;
}

} // namespace

ZOMessageCacheRepair::ZOMessageCacheRepair(const QString &directory, ZOCacheElementList &elements,
                                           const ZOMessageFileNames &names)
    : _directory(directory), _elements(elements), _names(names)
{
}

QString ZOMessageCacheRepair::orphanDirectoryName() { return QStringLiteral(".Orphans"); }

bool ZOMessageCacheRepair::run()
{
    refreshChangedFiles();
    countClaims();
    placeUnclaimedFiles();
    removeLeftovers();
    return _changed;
}

void ZOMessageCacheRepair::announce()
{
    if (!_announced)
        ZLog("Rebuilding cache of '%@'...", _directory);
    _announced = true;
}

// Files changed since their elements were made; a missing file keeps its
// element.
void ZOMessageCacheRepair::refreshChangedFiles()
{
    const ZOCacheElements &elements = _elements.elements();
    for (qsizetype i = elements.size() - 1; i >= 0; --i) {
        ZOCacheElement &element = *elements.at(i);
        const QString name = element.messageFileName();
        double time = 0;
        if (name.isNull() || !ostrel::messageFileAttributes(_directory + u'/' + name, &time, nullptr))
            continue;
        if (time == element.lastModifiedTimeInterval())
            continue;
        if (refreshElement(element, _directory + u'/' + name)) {
            announce();
            ZLog("Update cache: '%@' might be modified", name);
            _changed = true;
        }
    }
}

void ZOMessageCacheRepair::countClaims()
{
    for (const auto &element : _elements.elements()) {
        if (element->hasString(ZOCacheElement::Field::FileName))
            ++_fileNames[element->fileName()];
        else if (element->uid() >= 0)
            ++_uids[element->uid()];
    }
}

// Files no element claims: a UID name goes aside, any other file gets an
// element of its own.
void ZOMessageCacheRepair::placeUnclaimedFiles()
{
    // Links are never followed: a repair reads only files of the directory.
    const QStringList entries =
        QDir(_directory).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Unsorted);
    for (const QString &entry : entries) {
        if (isSkippedName(entry))
            continue;
        const QByteArray name = QFile::encodeName(entry);
        if (_names.isInFlight(name) || isClaimed(name))
            continue; // an append's file, its element on the way; or a listed one
        qint64 uid = -1;
        if (isUidName(name, &uid)) {
            moveOrphan(entry);
            continue;
        }
        if (auto element = ZOCacheElement::elementWithContentsOfFile(_directory + u'/' + entry)) {
            _elements.append(element);
            announce();
            ZLog("Add cache: '%@' found", entry);
            _changed = true;
        }
    }
}

bool ZOMessageCacheRepair::isClaimed(const QByteArray &name)
{
    qint64 uid = -1;
    if (isUidName(name, &uid))
        return uid >= 0 && takeClaim(_uids, uid);
    return takeClaim(_fileNames, name);
}

void ZOMessageCacheRepair::moveOrphan(const QString &entry)
{
    announce();
    int error = 0;
    const QString aside =
        ostrel::moveFileAside(_directory + u'/' + entry, _directory + u'/' + orphanDirectoryName(), &error);
    if (aside.isNull())
        ZLog("%@: %@", QStringLiteral("-[ZOMessageCache _rebuildElements]"),
             QString::fromLocal8Bit(std::strerror(error)));
    else
        ZLog("Orphan '%@' moved to '%@'", entry, aside);
}

// What a crash left: temporaries of index writes (none is under way: they
// are made under the cache lock), and of appends when none of this
// process's is under way.
void ZOMessageCacheRepair::removeLeftovers()
{
    QStringList patterns = {u'.' + ZOMessageCacheIndex::cacheFileName() + QLatin1String(".*"),
                            u'.' + ZOMessageCacheIndex::statusFileName() + QLatin1String(".*")};
    if (!_names.isAppending())
        patterns << QLatin1String(ostrel::messageTemporaryPrefix) + u'*';
    for (const QString &entry : QDir(_directory).entryList(patterns, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(_directory + u'/' + entry);
}

bool ZOMessageCacheRepair::refreshElement(ZOCacheElement &element, const QString &path)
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
