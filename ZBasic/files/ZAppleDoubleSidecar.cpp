// Finder information and resource forks in AppleDouble sidecar files: the
// file "._name" beside "name" holds a header and a table of entries (9 the
// 32 bytes of Finder information, 2 the resource fork), all numbers
// big-endian. Entries of other kinds are kept when the file is rewritten.
#include "ZBasic/files/ZFileManagerExtensions.h"

#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZAppleFileHeader.h"
#include "ZBasic/files/ZPathExtensions.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <vector>

namespace zb {
namespace {

constexpr qsizetype finderInfoBytes = 16;
// A sidecar is metadata; anything larger is not one of ours.
constexpr qint64 maxSidecarBytes = qint64(256) * 1024 * 1024;

struct Entry {
    quint32 id;
    QByteArray data;
};

enum class Sidecar { Absent, Read, Damaged };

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

Sidecar readSidecar(const QString &path, std::vector<Entry> &entries)
{
    const QString sidecar = sidecarPath(path);
    QFile file(sidecar);
    if (sidecar.isNull() || !file.exists())
        return Sidecar::Absent;
    if (file.size() > maxSidecarBytes || !file.open(QIODevice::ReadOnly)) {
        ZLog("Cannot read the AppleDouble file %@", sidecar);
        return Sidecar::Damaged;
    }
    const QByteArray bytes = file.readAll();
    const auto damaged = [&] {
        ZLog("The AppleDouble file %@ is damaged; it is ignored", sidecar);
        entries.clear();
        return Sidecar::Damaged;
    };
    const std::optional<ZAppleFileHeader> header = zReadAppleFileHeader(bytes);
    if (!header || header->magic != ZAppleDoubleMagic ||
        (header->version != ZAppleFileVersion2 && header->version != ZAppleFileVersion1) ||
        header->descriptors.size() < header->entryCount)
        return damaged();
    for (const ZAppleFileDescriptor &d : header->descriptors) {
        if (!d.liesWithin(bytes.size()))
            return damaged();
        entries.push_back(Entry{d.entryID, bytes.mid(qsizetype(d.offset), qsizetype(d.length))});
    }
    return Sidecar::Read;
}

bool writeSidecar(const QString &path, std::vector<Entry> entries)
{
    const QString sidecar = sidecarPath(path);
    if (sidecar.isNull())
        return false;
    if (entries.empty()) {
        QFile::remove(sidecar);
        return !QFile::exists(sidecar);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        const auto rank = [](quint32 id) {
            return id == ZAppleFileFinderInfoEntry ? 0 : id == ZAppleFileResourceForkEntry ? 2 : 1;
        };
        return rank(a.id) < rank(b.id);
    });
    QByteArray out(ZAppleFileHeaderBytes + qsizetype(entries.size()) * ZAppleFileDescriptorBytes,
                   '\0');
    qToBigEndian<quint32>(ZAppleDoubleMagic, out.data());
    qToBigEndian<quint32>(ZAppleFileVersion2, out.data() + 4);
    qToBigEndian<quint16>(quint16(entries.size()), out.data() + 24);
    for (size_t i = 0; i < entries.size(); ++i) {
        char *slot = out.data() + ZAppleFileHeaderBytes + qsizetype(i) * ZAppleFileDescriptorBytes;
        qToBigEndian<quint32>(entries[i].id, slot);
        qToBigEndian<quint32>(quint32(out.size()), slot + 4);
        qToBigEndian<quint32>(quint32(entries[i].data.size()), slot + 8);
        out.append(entries[i].data);
    }
    QSaveFile file(sidecar);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(out) == out.size() && file.commit();
}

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
    readSidecar(path, entries);
    QByteArray info(2 * finderInfoBytes, '\0');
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
    if (e->data.size() < 2 * finderInfoBytes)
        e->data.append(QByteArray(2 * finderInfoBytes - e->data.size(), '\0'));
    const auto put = [&](const QByteArray &part, qsizetype at) {
        if (!part.isNull())
            e->data.replace(at, finderInfoBytes, part.leftJustified(finderInfoBytes, '\0', true));
    };
    put(finderInfo, 0);
    put(extendedFinderInfo, finderInfoBytes);
    return writeSidecar(path, std::move(entries));
}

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
