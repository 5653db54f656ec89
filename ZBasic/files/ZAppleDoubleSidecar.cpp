// Finder information and resource forks in AppleDouble sidecar files: the
// file "._name" beside "name" (format in ZAppleDouble) holds entry 9, the 32
// bytes of Finder information, and entry 2, the resource fork. Entries of
// other kinds are kept when the file is rewritten.
#include "ZBasic/files/ZFileManagerExtensions.h"

#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZAppleDouble.h"
#include "ZBasic/files/ZPathExtensions.h"

#include <QFile>
#include <QSaveFile>

#include <vector>

namespace zb {
namespace {

using Entry = ZAppleDouble::Entry;
constexpr quint32 resourceForkEntry = ZAppleDouble::resourceForkEntry;
constexpr quint32 finderInfoEntry = ZAppleDouble::finderInfoEntry;
// Half of the Finder entry: bytes 0 to 15 are the basic information, 16 to 31 the extended part.
constexpr qsizetype finderInfoBytes = 16;

// Writers may start from nothing when the sidecar is Absent but must stop when it is Damaged, or
// they would drop entries they could not read.
enum class Sidecar { Absent, Read, Damaged };

// "/a/b.txt" gives "/a/._b.txt" and a bare "b.txt" gives "._b.txt". An empty path or the root has
// no sidecar and gives a null string, which callers test for.
QString sidecarPath(const QString &path)
{
    const QString normalized = ZB_stringByNormalizingPath(path);
    const QString name = lastPathComponent(normalized);
    if (name.isEmpty() || name == QLatin1String("/"))
        return QString();
    const QString parent = stringByDeletingLastPathComponent(normalized);
    return parent.isEmpty() ? QLatin1String("._") + name
                            : stringByAppendingPathComponent(parent, QLatin1String("._") + name);
}

// Fills entries only when it returns Read; callers pass an empty vector and may rely on it staying
// empty otherwise.
Sidecar readSidecar(const QString &path, std::vector<Entry> &entries)
{
    const QString sidecar = sidecarPath(path);
    QFile file(sidecar);
    if (sidecar.isNull() || !file.exists())
        return Sidecar::Absent;
    // The size is tested before readAll() so that an oversized file is not loaded into memory. A
    // file that cannot be opened also counts as Damaged, which keeps the setters from replacing
    // it.
    if (file.size() > ZAppleDouble::maxFileBytes || !file.open(QIODevice::ReadOnly)) {
        ZLog("Cannot read the AppleDouble file %@", sidecar);
        return Sidecar::Damaged;
    }
    std::optional<std::vector<Entry>> read = ZAppleDouble::entriesFromData(file.readAll());
    if (!read) {
        ZLog("The AppleDouble file %@ is damaged; it is ignored", sidecar);
        entries.clear();
        return Sidecar::Damaged;
    }
    entries = std::move(*read);
    return Sidecar::Read;
}

bool writeSidecar(const QString &path, std::vector<Entry> entries)
{
    const QString sidecar = sidecarPath(path);
    if (sidecar.isNull())
        return false;
    // Without entries the sidecar is removed. Success is judged by its absence, so one that never
    // existed is fine too.
    if (entries.empty()) {
        QFile::remove(sidecar);
        return !QFile::exists(sidecar);
    }
    const QByteArray out = ZAppleDouble::dataWithEntries(std::move(entries));
    // QSaveFile writes to a temporary file and replaces the sidecar on commit; when a step before
    // that fails, the old sidecar remains.
    QSaveFile file(sidecar);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set before any data is written, so the contents go into a file that only the owner may read.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(out) == out.size() && zCommitDurably(file);
}

// The pointer leads into the vector and becomes invalid when entries are added or removed.
Entry *find(std::vector<Entry> &entries, quint32 id)
{
    for (Entry &e : entries)
        if (e.id == id)
            return &e;
    return nullptr;
}

} // namespace

bool ZB_getFinderInfo(QByteArray *finderInfo, QByteArray *extendedFinderInfo, bool *isDirectory,
                      const QString &path)
{
    if (path.isEmpty() || (!finderInfo && !extendedFinderInfo))
        return false;
    bool directory = false;
    if (!ZB_fileExistsAtPath(path, &directory, ZSymlinks::Traverse))
        return false;
    std::vector<Entry> entries;
    // The result is not needed: an absent or damaged sidecar leaves entries empty, and the caller
    // gets zeros and true.
    readSidecar(path, entries);
    QByteArray info(2 * finderInfoBytes, '\0');
    // Fits any entry length into 32 bytes: one of 20 bytes fills the first half and 4 bytes of the
    // second, the rest stays zero, and a longer one is cut.
    if (const Entry *e = find(entries, ZAppleFileFinderInfoEntry))
        info.replace(0, qMin(e->data.size(), info.size()), e->data.left(info.size()));
    if (finderInfo)
        *finderInfo = info.left(finderInfoBytes);
    if (extendedFinderInfo)
        *extendedFinderInfo = info.mid(finderInfoBytes, finderInfoBytes);
    if (isDirectory)
        *isDirectory = directory;
    return true;
}

// A null array leaves its half as stored, while an empty but non-null one clears it to zeros. At
// least one must be non-null.
bool ZB_setFinderInfo(const QByteArray &finderInfo, const QByteArray &extendedFinderInfo,
                      const QString &path)
{
    if (path.isEmpty() || (finderInfo.isNull() && extendedFinderInfo.isNull()) ||
        !ZB_fileExistsAtPath(path, nullptr, ZSymlinks::Traverse))
        return false;
    std::vector<Entry> entries;
    if (readSidecar(path, entries) == Sidecar::Damaged)
        return false; // never overwrite what we cannot read
    Entry *e = find(entries, ZAppleFileFinderInfoEntry);
    if (!e) {
        entries.push_back(Entry{ZAppleFileFinderInfoEntry, QByteArray(2 * finderInfoBytes, '\0')});
        e = &entries.back();
    }
    // Lengthens a short entry so that both halves exist before put() replaces them; bytes beyond
    // 32 are kept.
    if (e->data.size() < 2 * finderInfoBytes)
        e->data.append(QByteArray(2 * finderInfoBytes - e->data.size(), '\0'));
    // Pads or cuts the part to exactly 16 bytes, so the replacement never shifts what follows.
    const auto put = [&](const QByteArray &part, qsizetype at) {
        if (!part.isNull())
            e->data.replace(at, finderInfoBytes, part.leftJustified(finderInfoBytes, '\0', true));
    };
    put(finderInfo, 0);
    put(extendedFinderInfo, finderInfoBytes);
    return writeSidecar(path, std::move(entries));
}

// An existing but empty fork yields true with an empty, non-null array, which the setter would
// store again rather than take as a removal. On false, *data is untouched.
bool ZB_getResourceFork(QByteArray *data, const QString &path)
{
    if (!data || path.isEmpty())
        return false;
    std::vector<Entry> entries;
    if (readSidecar(path, entries) != Sidecar::Read)
        return false;
    const Entry *e = find(entries, ZAppleFileResourceForkEntry);
    if (!e)
        return false;
    *data = e->data.isNull() ? QByteArray("") : e->data;
    return true;
}

bool ZB_setResourceFork(const QByteArray &data, const QString &path)
{
    if (path.isEmpty() || !ZB_fileExistsAtPath(path, nullptr, ZSymlinks::Traverse))
        return false;
    std::vector<Entry> entries;
    const Sidecar state = readSidecar(path, entries);
    if (state == Sidecar::Damaged)
        return false;
    Entry *e = find(entries, ZAppleFileResourceForkEntry);
    // Null data removes the fork, and with no fork there is nothing to write. If the fork was the
    // last entry, writeSidecar() deletes the file. Empty non-null data stores an empty fork
    // instead.
    if (data.isNull()) {
        if (!e)
            return true;
        std::erase_if(entries, [](const Entry &x) { return x.id == ZAppleFileResourceForkEntry; });
    } else if (e) {
        e->data = data;
    } else {
        entries.push_back(Entry{ZAppleFileResourceForkEntry, data});
    }
    return writeSidecar(path, std::move(entries));
}

} // namespace zb
