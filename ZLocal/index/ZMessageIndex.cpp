// ZMessageIndex's life (making, creating, deleting, renaming, reloading)
// and the writing of its index file. The other jobs of the index live
// beside it: the registry and the writer thread in ZMessageIndexRegistry.cpp,
// loading and repair in ZMessageIndexRepair.cpp, appends and expunges of
// message files in ZMessageIndexFiles.cpp, counts, element data and message
// bytes in ZMessageIndexMessages.cpp, flags and charsets in
// ZMessageIndexFlags.cpp.
#include "ZLocal/index/ZMessageIndex.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/archive/ZArchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZFile.h"
#include "ZLocal/index/ZIndexArchiveWriter.h"
#include "ZLocal/index/ZIndexDirectoryLock.h"
#include "ZLocal/index/ZIndexFileBytes.h"

Z_DEFINE_CLASS(ZMessageIndex, ZObject, 0) {}

namespace {

const char *const marker = "MessageIndexArchive";
// Elements written per hold of the element lock, and bytes gathered before
// they go to the file, when the index is written by its own writer.
constexpr qsizetype streamedElementsPerLock = 512;
constexpr qsizetype streamedBytesPerWrite = 1 << 20;

qint64 steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// The directory's time is set this far before the index file's after every
// write, so that a change made in the same clock tick still counts.
constexpr double stampLeadSeconds = 1.0;

} // namespace

QString ZMessageIndex::directoryName() { return QStringLiteral("Message"); }
QString ZMessageIndex::indexFileName() { return QString::fromLatin1(marker); }

// --- Life

ZMessageIndex::ZMessageIndex(const ZFile &folderDirectory)
    : _folderDirectory(ZFile::fileWithPath(folderDirectory.path())),
      _directoryFile(ZFile::fileWithParentFile(&folderDirectory, directoryName()))
{
    load(Repair::Allowed);
}

ZMessageIndex::~ZMessageIndex()
{
    try {
        if (isModified() && exists())
            synchronize();
    } catch (const std::exception &e) {
        ZLog("Could not write message index to '%@': %@", indexFile()->path(), QString::fromUtf8(e.what()));
    }
}

std::shared_ptr<ZFile> ZMessageIndex::indexFile() const
{
    return ZFile::fileWithParentFile(_directoryFile.get(), indexFileName());
}

bool ZMessageIndex::exists() const { return _directoryFile->isDirectory(); }

bool ZMessageIndex::create()
{
    if (!_directoryFile->createDirectories())
        return false;
    std::lock_guard<std::mutex> guard(_directoryLock);
    ensureProcessLock();
    return true;
}

bool ZMessageIndex::deleteIndex()
{
    std::lock_guard<std::mutex> guard(_directoryLock);
    ensureProcessLock();
    if (!_directoryFile->deleteAll())
        return false;
    _tombstones.clear();
    std::lock_guard<std::mutex> elements(_elementsLock);
    _elements.clear();
    _modified = false;
    _unreadMessageCount = -1;
    return true;
}

bool ZMessageIndex::renameToIndex(ZMessageIndex &other)
{
    synchronize();
    bool moved;
    {
        std::lock_guard<std::mutex> guard(_directoryLock);
        ensureProcessLock();
        moved = _directoryFile->moveToFile(*other._directoryFile);
    }
    reload();
    other.reload();
    return moved;
}

void ZMessageIndex::reload()
{
    load(Repair::NotAllowed);
}

void ZMessageIndex::recover()
{
    throw ZException(NSGenericException,
                     QStringLiteral("-[ZMessageIndex recover] is not implemented"));
}

bool ZMessageIndex::isModified() const
{
    std::lock_guard<std::mutex> guard(_elementsLock);
    return _modified;
}

// Under _directoryLock.
void ZMessageIndex::ensureProcessLock()
{
    if (_processLock && _processLock->isFor(_folderDirectory->path()))
        return;
    _processLock = ZIndexDirectoryLock::acquire(_folderDirectory->path());
}

// --- Writing

bool ZMessageIndex::synchronizeElements(const ZIndexElements &elements, const QString &path)
{
    QVariantList root;
    root.reserve(elements.size() + 1);
    root.append(QString::fromLatin1(marker));
    for (const auto &element : elements)
        root.append(zVariant(element));
    const QByteArray data = ZArchiver::archivedDataWithRootObject(QVariant(root));

    // A hidden temporary name (".MessageIndexArchive.XXXXXX"): repair never
    // mistakes it for a message, and the old index stays whole until the
    // rename.
    return zWriteFileDurably(path, data);
}

// Under _directoryLock, which keeps the list's members as they are (appends
// and expunges take it); each element is read under the element lock, and a
// flag changed meanwhile marks the index modified again. The file is made as
// zWriteFileDurably makes it (hidden temporary, synced, renamed, directory
// synced), a buffer at a time.
ZMessageIndex::StreamedWrite ZMessageIndex::writeElementsStreamed()
{
    ZIndexElements elements;
    {
        std::lock_guard<std::mutex> guard(_elementsLock);
        for (const auto &element : std::as_const(_elements))
            if (!ZIndexArchiveWriter::writes(*element))
                return StreamedWrite::NotWritten;
        elements = _elements;
    }
    const QString path = indexFile()->path();
    QByteArray temporary = QFile::encodeName(_directoryFile->path() + QLatin1String("/.") + indexFileName() +
                                             QLatin1String(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return StreamedWrite::Failed;
    bool ok = ::fchmod(fd, 0600) == 0;
    StreamedWrite result = StreamedWrite::Failed;
    try {
        ZIndexArchiveWriter writer(QString::fromLatin1(marker), elements.size());
        for (qsizetype start = 0; ok && start < elements.size(); start += streamedElementsPerLock) {
            {
                std::lock_guard<std::mutex> guard(_elementsLock);
                const qsizetype end = std::min(elements.size(), start + streamedElementsPerLock);
                for (qsizetype i = start; i < end && ok; ++i) {
                    const ZIndexElement &element = *elements.at(i);
                    // Given user flags since the look above.
                    if (!ZIndexArchiveWriter::writes(element)) {
                        result = StreamedWrite::NotWritten;
                        ok = false;
                        break;
                    }
                    writer.writeElement(element);
                }
            }
            if (ok && writer.pending().size() >= streamedBytesPerWrite) {
                ok = writeAll(fd, writer.pending());
                writer.dropPending();
            }
        }
        ok = ok && writer.finish() && writeAll(fd, writer.pending());
    } catch (const ZException &e) {
        ZLog("Could not write message index to '%@': %@", path, e.reason());
        ok = false;
    }
    ok = ok && zSyncFileDescriptor(fd);
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        ::unlink(temporary.constData());
        return result;
    }
    return zSyncDirectory(_directoryFile->path()) ? StreamedWrite::Written : StreamedWrite::Failed;
}

bool ZMessageIndex::writeElementsAndStamp(const ZIndexElements &elements, const QStringList &removeAfterWrite)
{
    const auto index = indexFile();
    if (!synchronizeElements(elements, index->path())) {
        ZLog("Could not write message index to '%@'", index->path());
        return false;
    }
    // Before the stamp: removing them makes the directory newer.
    removeFiles(removeAfterWrite);
    stampDirectory();
    return true;
}

// Removes hidden files of this index from its directory (under
// _directoryLock).
void ZMessageIndex::removeFiles(const QStringList &names)
{
    for (const QString &name : names) {
        const QByteArray path = QFile::encodeName(_directoryFile->path() + u'/' + name);
        if (::unlink(path.constData()) != 0 && errno != ENOENT)
            ZLog("Message index: cannot remove '%@': %@", QFile::decodeName(path),
                 QString::fromLocal8Bit(std::strerror(errno)));
    }
}

void ZMessageIndex::stampDirectory()
{
    const double indexTime = zlocal::modificationTimeIntervalSince1970(indexFile()->path());
    if (indexTime > 0)
        zlocal::setModificationTimeIntervalSince1970(_directoryFile->path(), indexTime - stampLeadSeconds);
}

void ZMessageIndex::synchronize()
{
    std::lock_guard<std::mutex> directoryGuard(_directoryLock);
    ensureProcessLock();
    {
        std::lock_guard<std::mutex> guard(_elementsLock);
        if (!_modified)
            return;
        _modified = false;
    }
    // The own writer streams the list; the generic archiver takes a copy of
    // every element and the whole file in memory, for what the own one does
    // not write.
    bool written = false;
    const qint64 start = steadyNanoseconds();
    if (_directoryFile->isDirectory()) {
        const StreamedWrite streamed = writeElementsStreamed();
        if (streamed == StreamedWrite::Written) {
            removeFiles(_tombstones);
            stampDirectory();
            written = true;
        } else if (streamed == StreamedWrite::NotWritten) {
            ZIndexElements snapshot;
            {
                std::lock_guard<std::mutex> guard(_elementsLock);
                snapshot.reserve(_elements.size());
                for (const auto &element : _elements)
                    snapshot.append(element->copy());
            }
            written = writeElementsAndStamp(snapshot, _tombstones);
        } else {
            ZLog("Could not write message index to '%@'", indexFile()->path());
        }
    }
    if (!written) {
        if (!_directoryFile->isDirectory())
            ZLog("Could not write message index to '%@'", indexFile()->path());
        std::lock_guard<std::mutex> guard(_elementsLock);
        _modified = true; // the writer's next interval tries again
        return;
    }
    _tombstones.clear();
    const qint64 end = steadyNanoseconds();
    _lastWriteLength = end - start;
    _lastWriteEnd = end;
}

bool ZMessageIndex::isWriteDue() const
{
    return steadyNanoseconds() - _lastWriteEnd >= writeSpacingFactor * _lastWriteLength;
}
