/*
 * Keeps the map from folder full names to directories. A scan walks the directory tree and fills
 * the map from the names it reads; a reservation answers from the map, or picks a free "Folder N"
 * for a new name without creating it on disk. The entries, the count of entries per directory path
 * and the number hints per parent are shared under _lock, and must change together through
 * insertLocked, eraseLocked and replaceLocked. Methods ending in Locked need the caller to hold
 * that lock.
 */
#include "ZLocal/store/ZLocalDirectoryMap.h"

#include <QList>
#include <QSet>
#include <utility>

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZMessage/service/ZService.h"
#include "ZMessage/store/ZFolderProperty.h"
#include "ZBasic/files/ZFile.h"
#include "ZBasic/files/ZFileFilter.h"
#include "ZLocal/index/ZMessageIndex.h"

namespace {

const QChar separator = u'/';
const QString directoryPrefix = QStringLiteral("Folder ");

// N of a directory named "Folder N"; -1 for any other name.
qint64 folderNumber(const QString &name)
{
    if (!name.startsWith(directoryPrefix))
        return -1;
    const QStringView digits = QStringView(name).mid(directoryPrefix.size());
    // Refuses a sign or a space, which toLongLong would accept.
    if (digits.isEmpty() || !digits.front().isDigit())
        return -1;
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    // The number must print back as the same text: "Folder 7" gives 7, but "Folder 07" gives -1.
    return ok && QString::number(n) == digits ? n : -1;
}

bool isFolderDirectoryName(const QString &name)
{
    return !name.startsWith(u'.') && name != ZMessageIndex::directoryName();
}

QList<std::shared_ptr<ZFile>> subdirectories(ZFile &directory)
{
    // Directories only, every name, hidden ones too; in the order the file
    // system lists them (it decides which of two clashing names wins).
    const ZFileFilter filter(ZFileFilter::Directory, QStringLiteral("%"), true, QStringList(), true);
    // A directory that cannot be listed counts as having no subdirectories.
    return directory.directoryFilesWithFileFilter(&filter).value_or(QList<std::shared_ptr<ZFile>>());
}

} // namespace

ZLocalDirectoryMap::ZLocalDirectoryMap(std::shared_ptr<ZFile> root) : _root(std::move(root)) {}

// Not a plain read: a directory without a stored name gets its own name stored, so that later
// reads find it.
QString ZLocalDirectoryMap::storedFolderName(const ZFile &directory)
{
    static const QString nameKey = QStringLiteral("Name");
    const auto property = ZFolderProperty::propertyWithDirectoryPath(directory.path());
    QString name = property->stringForKey(nameKey);
    if (name.isEmpty()) {
        name = directory.name();
        property->setProperty(name, nameKey);
        property->synchronize();
    }
    ZFolderProperty::removeProperty(property);
    return name;
}

void ZLocalDirectoryMap::checkRootDirectory(const std::shared_ptr<ZFile> &root, const char *table)
{
    const QString path = root ? root->path() : QString();
    const auto fail = [&](const char *text) {
        throw ZException(ZMessagingException, zFormat(ZLocalizedString(table, text), path.isNull() ? QString("") : path));
    };
    if (!root || path.isEmpty())
        fail("Failed to create the folder \"%@\".");
    if (!root->exists()) {
        if (!root->createDirectories())
            fail("Failed to create the folder \"%@\".");
        // A root just created skips the privilege checks below.
        return;
    }
    if (!root->isDirectory())
        fail("The file with the name \"%@\" already exists.");
    const bool r = root->isReadable(), w = root->isWritable();
    // Checked first, so a directory without execute permission gets this general message whatever
    // its read and write permissions are.
    if (!root->isExecutable())
        fail("You do not have sufficient access privileges of the folder \"%@\".");
    if (!r && w)
        fail("You do not have read privileges of the folder \"%@\".");
    if (r && !w)
        fail("You do not have write privileges of the folder \"%@\".");
    if (!r && !w)
        fail("You do not have read and write privileges of the folder \"%@\".");
}

// Lists the folders below top, not top itself. A parent always comes before its descendants, which
// scanDirectory relies on: with A and B at the top and C in A, the result is A, B, A/C.
ZLocalDirectoryMap::Found ZLocalDirectoryMap::walk(const std::shared_ptr<ZFile> &top, const QString &topName,
                                                   const NameReader &nameOf)
{
    Found found;
    QHash<QString, std::shared_ptr<ZFile>> seen;
    // Depth first without recursion: (directory, full name of its folder).
    QList<std::pair<std::shared_ptr<ZFile>, QString>> stack{{top, topName}};
    while (!stack.isEmpty()) {
        const auto [directory, parentName] = stack.takeLast();
        const auto children = subdirectories(*directory);
        QList<std::pair<std::shared_ptr<ZFile>, QString>> next;
        for (const auto &child : children) {
            if (!isFolderDirectoryName(child->name()))
                continue;
            QString name = nameOf(*child);
            if (name.isEmpty())
                name = child->name();
            // Folders at the top get no leading separator.
            const QString fullName = parentName.isEmpty() ? name : parentName + separator + name;
            if (seen.contains(fullName)) {
                ZLog("Folder '%@' already exists (directory: '%@', '%@').", fullName, seen.value(fullName)->path(),
                     child->name());
                // The first directory listed keeps the name. The other is not pushed either, so
                // nothing below it is visited.
                continue;
            }
            seen.insert(fullName, child);
            found.append({fullName, child});
            next.append({child, fullName});
        }
        // Pushed in reverse so that children are visited in listing order.
        for (qsizetype i = next.size() - 1; i >= 0; --i)
            stack.append(next.at(i));
    }
    return found;
}

// Replaces the whole map: old entries go with their counts, including names reserved for
// directories not yet on disk.
void ZLocalDirectoryMap::scan(const NameReader &nameOf)
{
    QHash<QString, ZFileCache> map;
    for (const auto &[fullName, directory] : walk(_root, QString(), nameOf))
        map.insert(fullName, ZFileCache(directory));
    // The lock is taken only after the walk, so file access and nameOf run without it; the mutex
    // is not recursive.
    std::lock_guard<std::mutex> guard(_lock);
    replaceLocked(std::move(map));
}

// Merges what lies below one directory into the map. Entries already there stay, even if their
// directories were not found, unless a found directory now belongs to another name.
void ZLocalDirectoryMap::scanDirectory(const std::shared_ptr<ZFile> &directory, const QString &fullName,
                                       const NameReader &nameOf)
{
    if (!directory)
        return;
    const Found found = walk(directory, fullName, nameOf);
    std::lock_guard<std::mutex> guard(_lock);
    QSet<QString> skipped; // full names left out, with everything below them
    for (const auto &[name, child] : found) {
        const qsizetype slash = name.lastIndexOf(separator);
        // If A is mapped to one directory and the scan finds A in another, A/B from the second is
        // left out too; otherwise A/B would lie outside the directory of A.
        if (slash > 0 && skipped.contains(name.left(slash))) {
            skipped.insert(name);
            continue;
        }
        const auto it = _map.constFind(name);
        // Same name and directory: the entry is left alone to keep its count.
        if (it != _map.constEnd() && it->file()->isEqualToFile(child.get()))
            continue;
        if (it != _map.constEnd()) {
            // Folder objects of the name hold that directory: it stays.
            ZLog("Folder '%@' already exists (directory: '%@', '%@').", name, it->file()->path(), child->name());
            skipped.insert(name);
            continue;
        }
        // The directory now stands for this name only.
        for (auto other = _map.begin(); other != _map.end();)
            other = other->file()->isEqualToFile(child.get()) ? eraseLocked(other) : std::next(other);
        // Erasing may have lowered the hint to this very number; reserveLocked still passes over
        // it, since the directory is held again.
        insertLocked(name, ZFileCache(child));
    }
}

std::shared_ptr<ZFile> ZLocalDirectoryMap::reserve(const QString &fullName)
{
    if (fullName.isNull())
        return nullptr;
    // The root has no entry and is not counted.
    if (fullName.isEmpty())
        return _root;
    std::lock_guard<std::mutex> guard(_lock);
    auto directory = reserveLocked(fullName);
    // Only the full name itself is counted, not the ancestors entered on the way. Each count is
    // given back by release.
    if (directory)
        _map[fullName].incRefCounter();
    return directory;
}

std::shared_ptr<ZFile> ZLocalDirectoryMap::reserveLocked(const QString &fullName)
{
    // The ancestors first, from the top: each missing one gets an entry.
    const QStringList components = fullName.split(separator);
    std::shared_ptr<ZFile> parent = _root;
    QString name;
    for (const QString &component : components) {
        name = name.isEmpty() ? component : name + separator + component;
        const auto it = _map.constFind(name);
        if (it != _map.constEnd()) {
            parent = it->file();
            continue;
        }
        // The search starts at the parent's hint, so a run of new siblings
        // does not look at every lower number again.
        qint64 &next = _nextNumber[parent ? parent->fileSystemRepresentation() : QByteArray()];
        std::shared_ptr<ZFile> candidate;
        // A number must be free both in the map and on disk, because a reserved directory may not
        // exist yet. With Folder 0 on disk and Folder 1 reserved, the search from 0 takes Folder 2
        // and leaves the hint at 3.
        for (;; ++next) {
            candidate = ZFile::fileWithParentFile(parent.get(), directoryPrefix + QString::number(next));
            if (!isHeldLocked(*candidate) && !candidate->exists())
                break;
        }
        ++next;
        insertLocked(name, ZFileCache(candidate));
        parent = candidate;
    }
    return parent;
}

bool ZLocalDirectoryMap::isHeldLocked(const ZFile &directory) const
{
    return _held.contains(directory.fileSystemRepresentation());
}

void ZLocalDirectoryMap::insertLocked(const QString &fullName, const ZFileCache &entry)
{
    // Overwriting the entry directly would leave its old directory counted in _held.
    if (const auto it = _map.find(fullName); it != _map.end())
        eraseLocked(it);
    _map.insert(fullName, entry);
    if (entry.file())
        ++_held[entry.file()->fileSystemRepresentation()];
}

// Returns the iterator after the erased entry, so that a loop can erase while it goes.
QHash<QString, ZFileCache>::iterator ZLocalDirectoryMap::eraseLocked(QHash<QString, ZFileCache>::iterator it)
{
    if (const auto &file = it->file()) {
        const QByteArray path = file->fileSystemRepresentation();
        const auto held = _held.find(path);
        // Several names may hold one path, so it stays held until the last of them goes.
        if (held != _held.end() && --*held <= 0)
            _held.erase(held);
        // A number let go may be taken again: the parent's hint goes back
        // to it (a lower hint only costs a look more).
        const qint64 n = folderNumber(file->name());
        // The hint only ever moves down here: with the hint at 7, letting go of Folder 3 sets it
        // to 3, while Folder 9 would leave it.
        if (const auto parent = file->parentFile(); n >= 0 && parent) {
            const auto hint = _nextNumber.find(parent->fileSystemRepresentation());
            if (hint != _nextNumber.end() && n < *hint)
                *hint = n;
        }
    }
    return _map.erase(it);
}

void ZLocalDirectoryMap::replaceLocked(QHash<QString, ZFileCache> map)
{
    // The counts in _held are rebuilt from the new map, since those of the old one no longer
    // apply.
    _map = std::move(map);
    _held.clear();
    for (const ZFileCache &entry : std::as_const(_map))
        if (entry.file())
            ++_held[entry.file()->fileSystemRepresentation()];
    // What is on disk may have changed since the hints were taken.
    _nextNumber.clear();
}

// Searches every entry, as the map is keyed by name. A directory without an entry gives a null
// string, distinct from the empty full name of the root.
QString ZLocalDirectoryMap::fullNameForDirectoryFile(const ZFile *directory) const
{
    if (!directory)
        return QString();
    std::lock_guard<std::mutex> guard(_lock);
    for (auto it = _map.constBegin(); it != _map.constEnd(); ++it)
        if (it->file()->isEqual(*directory))
            return it.key();
    return QString();
}

void ZLocalDirectoryMap::release(const QString &fullName)
{
    std::lock_guard<std::mutex> guard(_lock);
    const auto it = _map.find(fullName);
    if (it == _map.end())
        return;
    it->decRefCounter();
    // An entry whose directory exists stays at count zero, so the folder keeps its place. After
    // two reservations of a name never created on disk, the first release leaves 1 and the second
    // erases the entry, freeing its number.
    if (it->refCounter() <= 0 && !it->file()->exists())
        eraseLocked(it);
}

// True also for entries nobody has reserved, such as scanned folders and ancestors.
bool ZLocalDirectoryMap::contains(const QString &fullName) const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _map.contains(fullName);
}

qint64 ZLocalDirectoryMap::refCounter(const QString &fullName) const
{
    std::lock_guard<std::mutex> guard(_lock);
    // An unknown name answers 0 from a default entry, which is not added to the map.
    return _map.value(fullName).refCounter();
}
