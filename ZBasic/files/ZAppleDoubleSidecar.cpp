// Finder information and resource forks in AppleDouble sidecar files: the
// file "._name" beside "name" holds a header and a table of entries (9 the
// 32 bytes of Finder information, 2 the resource fork), all numbers
// big-endian. Entries of other kinds are kept when the file is rewritten.
#include "ZBasic/files/ZFileManagerExtensions.h"

#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZPathExtensions.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <vector>

namespace zb {
namespace {

constexpr quint32 appleDoubleMagic = 0x00051607;
constexpr quint32 appleDoubleVersion2 = 0x00020000;
constexpr quint32 appleDoubleVersion1 = 0x00010000;
constexpr quint32 resourceForkEntry = 2;
constexpr quint32 finderInfoEntry = 9;
constexpr qsizetype headerBytes = 26;
constexpr qsizetype entryBytes = 12;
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

quint32 be32(const QByteArray &b, qsizetype at) { return qFromBigEndian<quint32>(b.constData() + at); }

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
    if (bytes.size() < headerBytes || be32(bytes, 0) != appleDoubleMagic ||
        (be32(bytes, 4) != appleDoubleVersion2 && be32(bytes, 4) != appleDoubleVersion1))
        return damaged();
    const qsizetype count = qFromBigEndian<quint16>(bytes.constData() + 24);
    if (headerBytes + count * entryBytes > bytes.size())
        return damaged();
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype at = headerBytes + i * entryBytes;
        const quint64 offset = be32(bytes, at + 4);
        const quint64 length = be32(bytes, at + 8);
        if (offset + length > quint64(bytes.size()))
            return damaged();
        entries.push_back(Entry{be32(bytes, at), bytes.mid(qsizetype(offset), qsizetype(length))});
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
        const auto rank = [](quint32 id) { return id == finderInfoEntry ? 0 : id == resourceForkEntry ? 2 : 1; };
        return rank(a.id) < rank(b.id);
    });
    QByteArray out(headerBytes + qsizetype(entries.size()) * entryBytes, '\0');
    qToBigEndian<quint32>(appleDoubleMagic, out.data());
    qToBigEndian<quint32>(appleDoubleVersion2, out.data() + 4);
    qToBigEndian<quint16>(quint16(entries.size()), out.data() + 24);
    for (size_t i = 0; i < entries.size(); ++i) {
        char *slot = out.data() + headerBytes + qsizetype(i) * entryBytes;
        qToBigEndian<quint32>(entries[i].id, slot);
        qToBigEndian<quint32>(quint32(out.size()), slot + 4);
        qToBigEndian<quint32>(quint32(entries[i].data.size()), slot + 8);
        out.append(entries[i].data);
    }
    QSaveFile file(sidecar);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(out) == out.size() && zCommitDurably(file);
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
    if (const Entry *e = find(entries, finderInfoEntry))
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
    Entry *e = find(entries, finderInfoEntry);
    if (!e) {
        entries.push_back(Entry{finderInfoEntry, QByteArray(2 * finderInfoBytes, '\0')});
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
    const Entry *e = find(entries, resourceForkEntry);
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
    Entry *e = find(entries, resourceForkEntry);
    if (data.isNull()) {
        if (!e)
            return true;
        std::erase_if(entries, [](const Entry &x) { return x.id == resourceForkEntry; });
    } else if (e) {
        e->data = data;
    } else {
        entries.push_back(Entry{resourceForkEntry, data});
    }
    return writeSidecar(path, std::move(entries));
}

} // namespace zb
