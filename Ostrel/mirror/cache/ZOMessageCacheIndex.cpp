/*
 * Keeps a folder's summaries and counts on disk in two files and judges by file times whether they
 * still match the directory. Whole files are replaced through zWriteFileDurably, while
 * appendRecords edits the summaries file in place and makes new records valid by writing the count
 * last. A damaged summaries file is renamed away by read, which then reports no elements.
 * Replacing a file changes the directory's own time, so stamp has to come after both writes.
 */
#include "Ostrel/mirror/cache/ZOMessageCacheIndex.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Ostrel/mirror/cache/ZOMessageCacheFile.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "Platform/plist/ZPropertyList.h"
#include "ZLocal/index/ZIndexElement.h"
#include "ZLocal/index/ZIndexFileBytes.h"

namespace {

// After every index write the directory's time is set this far before the
// index's: a change made in the same clock tick still makes it newer.
constexpr double stampLeadSeconds = 1.0;

double modificationTime(const QString &path)
{
    return zlocal::modificationTimeIntervalSince1970(path);
}

[[noreturn]] void raiseCannotWriteCache(const QString &path, int error)
{
    ZException::raise(NSGenericException, "Cannot write cache to '%@': %s", path, std::strerror(error));
}

} // namespace

ZOMessageCacheIndex::ZOMessageCacheIndex(const QString &directory) : _directory(directory) {}

QString ZOMessageCacheIndex::cacheFileName() { return QStringLiteral("MessageCache"); }
QString ZOMessageCacheIndex::statusFileName() { return QStringLiteral("MessageStatus"); }
QString ZOMessageCacheIndex::cachePath() const { return _directory + u'/' + cacheFileName(); }
QString ZOMessageCacheIndex::statusPath() const { return _directory + u'/' + statusFileName(); }

// --- Reading

ZOMessageCacheIndex::Contents ZOMessageCacheIndex::read() const
{
    const QString path = cachePath();
    Contents contents;
    ZIndexFileBytes bytes;
    if (!bytes.read(path)) {
        // Taken before the existence check, whose own system calls may overwrite errno. A missing
        // file then returns empty contents and does not count as damage.
        const int error = errno;
        if (QFileInfo::exists(path))
            contents.movedAside = moveAside(QString::fromLocal8Bit(std::strerror(error)));
        return contents;
    }
    QString damage;
    try {
        contents.elements = ZOMessageCacheFile::elementsWithData(bytes.bytes(), path, &contents.skippedEntries);
    } catch (const ZException &e) {
        damage = e.reason();
    }
    if (!damage.isNull()) {
        // A record that fails after a skipped one leaves skippedEntries already true; the reset
        // clears it, so that only movedAside is reported.
        contents = Contents();
        contents.movedAside = moveAside(damage);
    }
    return contents;
}

// The index cannot be read: it goes aside (replacing an older one), so that
// the repair writes a new one without losing what could still be looked at.
bool ZOMessageCacheIndex::moveAside(const QString &reason) const
{
    const QString path = cachePath();
    ZLog("Cannot load cache from '%@': %@", path, reason);
    const QString aside = path + QLatin1String(".corrupt");
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        // Repair must not overwrite what it could not move away.
        ZException::raise(NSGenericException, "Cannot load cache from '%@': %@", path, reason);
    }
    zSyncDirectory(_directory);
    ZLog("Message cache '%@' moved aside to '%@'; rebuilding it", path, aside);
    return true;
}

ZOMessageCounts ZOMessageCacheIndex::readCounts() const
{
    QVariantMap status;
    try {
        if (QFileInfo::exists(statusPath()))
            status = ZPropertyList::readFile(statusPath()).toMap();
    } catch (const ZException &e) {
        ZLog("%@: %@", QStringLiteral("-[ZOMessageCache _loadStatus]"), e.description());
    }
    return ZOMessageCounts::fromStatus(status);
}

// --- Writing

void ZOMessageCacheIndex::writeElements(const ZOCacheElements &elements) const
{
    const QString path = cachePath();
    int failure = 0;
    if (!zWriteFileDurably(path, ZOMessageCacheFile::dataWithElements(elements), 0600, &failure))
        raiseCannotWriteCache(path, failure);
}

void ZOMessageCacheIndex::writeCounts(const ZOMessageCounts &counts) const
{
    const QString path = statusPath();
    int failure = 0;
    if (!zWriteFileDurably(path, ZPropertyList::toData(counts.status(), ZPropertyList::Format::XML), 0600,
                           &failure))
        ZException::raise(NSGenericException, "Cannot write status to '%@': %s", path, std::strerror(failure));
}

bool ZOMessageCacheIndex::appendRecords(const ZOCacheElements &elements) const
{
    const QString path = cachePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        ZException::raise(NSGenericException, "Cannot write cache to '%@': %@", path, file.errorString());
    const QByteArray bytes = file.readAll();
    qsizetype end = 0;
    ZOMessageCacheFile::Header header;
    try {
        header = ZOMessageCacheFile::headerWithData(bytes);
        if (!header.isCurrent())
            return false;
        // A count of 0, which a no-list header also reads as, gives end 12, so the new records
        // start right behind the header.
        end = ZOMessageCacheFile::endOfCountedRecords(bytes);
    } catch (const ZException &) {
        return false; // damaged: the caller loads, repairs and writes it whole
    }
    // Added in 64 bits so the sum cannot wrap: 0x7ffffffe counted records and one more give
    // 0x7fffffff, which would read back as no list and is refused.
    const qint64 count = qint64(header.count) + elements.size();
    if (count >= qint64(ZOMessageCacheFile::noList))
        raiseCannotWriteCache(path, EFBIG);
    const QByteArray records = ZOMessageCacheFile::recordsWithElements(elements);
    int failure = 0;
    // With the counted records ending at 1000, 300 new bytes and a file of 1500, bytes 1000 to
    // 1299 are overwritten and the file is cut to 1300.
    if (!file.seek(end) || file.write(records) != records.size() || !file.flush()
        || !file.resize(end + records.size()))
        raiseCannotWriteCache(path, EIO);
    // The records must be on disk before the count covers them. A crash up to here leaves the old
    // count, and the bytes behind its records are ignored; the other order could leave a count
    // whose records are missing, which reads as damage.
    if (!zSyncFileDescriptor(file.handle(), &failure))
        raiseCannotWriteCache(path, failure);
    if (!file.seek(ZOMessageCacheFile::countOffset) || file.write(ZOMessageCacheFile::countData(quint32(count))) != 4
        || !file.flush())
        raiseCannotWriteCache(path, EIO);
    if (!zSyncFileDescriptor(file.handle(), &failure))
        raiseCannotWriteCache(path, failure);
    file.close();
    return true;
}

// --- The directory's time

bool ZOMessageCacheIndex::isOutOfDate() const
{
    const double directory = modificationTime(_directory);
    const double index = modificationTime(cachePath());
    const double status = modificationTime(statusPath());
    // Both comparisons are strict, so equal times mean out of date, and a missing file's time of 0
    // fails too.
    return !(directory < index && directory < status);
}

void ZOMessageCacheIndex::stamp(Stamp stamp) const
{
    const double index = modificationTime(cachePath());
    const double status = modificationTime(statusPath());
    if (index <= 0 || status <= 0)
        return;
    // The older file decides, since isOutOfDate needs both to be newer than the directory. With
    // index 100 and status 103, Current sets 99 and passes, while Pending sets 100 and 100 < 100
    // fails.
    const double written = std::min(index, status);
    const double time = stamp == Stamp::Current ? written - stampLeadSeconds : written;
    if (!zlocal::setModificationTimeIntervalSince1970(_directory, time))
        ZLog("%@: %@", QStringLiteral("-[ZOMessageCache _syncModificationDate]"),
             QString::fromLocal8Bit(std::strerror(errno)));
}

// Adding records in place renews the index but not the directory, which could then pass for
// current. With directory 100, index 120 and status 121 the directory becomes 121, so isOutOfDate
// stays true.
void ZOMessageCacheIndex::keepDirectoryNoOlderThanIndex() const
{
    const double written = std::max(modificationTime(cachePath()), modificationTime(statusPath()));
    if (modificationTime(_directory) < written)
        zlocal::setModificationTimeIntervalSince1970(_directory, written);
}
