/*
 * Works on message files by path: it measures them, writes messages to hidden temporaries and
 * moves files to names that are free. A message is first written under a temporary name, then
 * synced here or by the caller, and only then moved to its final name, so that an unfinished file
 * never carries that name. Moving relies on system calls that refuse to replace, not on a check
 * beforehand, so two writers cannot both win one name. Apart from the replaceable rename call
 * nothing is kept between calls.
 */
#include "Ostrel/mirror/cache/ZOMessageFiles.h"

#include <QFile>
#include <QScopeGuard>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/core/ZException.h"
#include "Platform/core/ZFileHandle.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/streams/ZBufferedOutputStream.h"
#include "ZBasic/streams/ZFileStream.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZMessage.h"

namespace ostrel {

// On failure time and size stay as the caller set them, and on success error is not touched, so
// the answer must be looked at first.
bool messageFileAttributes(const QString &path, double *time, qint64 *size, int *error)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (error)
            *error = errno;
        return false;
    }
    if (time)
        *time = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
    if (size)
        *size = qint64(st.st_size);
    return true;
}

bool isPlainFileName(const QByteArray &name)
{
    // A QByteArray can hold a NUL, but a system call stops reading there: "12", NUL, "x" would
    // reach the file "12".
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

namespace {

// A write may take fewer bytes than asked, so the loop goes on from what was written. An
// interrupted call is repeated; a call that writes nothing counts as EIO, since repeating it might
// never end. Empty bytes write nothing.
void writeBytes(int fd, const QByteArray &bytes, const QByteArray &path)
{
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ZException::raise(NSGenericException, "Cannot write '%@': %s", QFile::decodeName(path),
                              std::strerror(n < 0 ? errno : EIO));
        written += n;
    }
}

} // namespace

QString writeUnsyncedTemporaryFile(ZMessage &message, const QByteArray &bytes, const QString &directory,
                                   std::shared_ptr<ZFileHandle> *handle)
{
    // mkostemp puts the real name into this buffer in place, so from then on pattern is the file's
    // path for the guard, the messages and the answer.
    QByteArray pattern = QFile::encodeName(directory + u'/' + QLatin1String(messageTemporaryPrefix))
                         + "XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        ZException::raise(NSGenericException, "Cannot write '%@': %s", QFile::decodeName(pattern),
                          std::strerror(errno));
    // mkostemp makes the file 0600.
    auto file = std::make_shared<ZFileHandle>(fd);
    // A failure removes the file and passes.
    auto removeUnfinished = qScopeGuard([&pattern] { ::unlink(pattern.constData()); });
    // Null and empty differ here: empty bytes that are not null make an empty file, and only null
    // bytes let the message write itself.
    if (bytes.isNull()) {
        // The stream is left open: closing it would close the file.
        auto stream = ZBufferedOutputStream::streamWithStream(ZFileStream::streamWithFileHandle(file));
        message.writeToStream(stream);
        // Since the stream is not closed, bytes still in its buffer would otherwise be missing
        // from the file when the caller syncs it.
        stream->flush();
    } else {
        writeBytes(fd, bytes, pattern);
    }
    // From here the caller has to move or remove the file.
    removeUnfinished.dismiss();
    *handle = file;
    return QFile::decodeName(pattern);
}

QString writeMessageToTemporaryFile(ZMessage &message, const QString &directory)
{
    std::shared_ptr<ZFileHandle> file;
    const QString path = writeUnsyncedTemporaryFile(message, QByteArray(), directory, &file);
    int failure = 0;
    if (!zSyncFileDescriptor(file->fileDescriptor(), &failure)) {
        // The guard of the unsynced write is already dismissed, so the file has to be removed here
        // before raising.
        QFile::remove(path);
        ZException::raise(NSGenericException, "Cannot write '%@': %s", path, std::strerror(failure));
    }
    return path;
}

qint64 measureHeaderSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The four extra bytes tell a file that goes on past the limit from one that ends within it:
    // with 1048576 as the limit up to 1048580 bytes are read, and more than 1048576 means that it
    // goes on.
    const QByteArray head = file.read(maxMeasuredHeaderBytes + 4);
    if (file.error() != QFileDevice::NoError)
        return -1;
    return measureHeaderSizeOfBytes(head);
}

qint64 measureHeaderSizeOfBytes(const QByteArray &bytes)
{
    // This shares the caller's memory instead of copying up to a megabyte, so head must not
    // outlive bytes.
    const QByteArray head = QByteArray::fromRawData(bytes.constData(), qMin(bytes.size(), maxMeasuredHeaderBytes + 4));
    ZRange header, body;
    ZHeaders::getHeaderRange(&header, &body, head);
    // Without an empty line in what was read the block may go on: a header
    // block that long is left unknown (measured on demand from the whole file).
    if (body.location >= head.size() && head.size() > maxMeasuredHeaderBytes)
        return -1;
    return header.length;
}

namespace {

int renameWithoutReplace(const char *from, const char *to)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// Atomic, because a test may exchange the call while other threads are moving files.
std::atomic<RenameWithoutReplace> renameCall{&renameWithoutReplace};

} // namespace

void setRenameWithoutReplaceForTesting(RenameWithoutReplace call)
{
    renameCall.store(call ? call : &renameWithoutReplace);
}

bool moveToFreeName(const QString &temporary, const QString &target, int *error)
{
    const QByteArray from = QFile::encodeName(temporary), to = QFile::encodeName(target);
    if (renameCall.load()(from.constData(), to.constData()) == 0)
        return true;
    // A file system without the flag: a link never replaces either.
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
        // The new name is made before the old one goes, so the file is never without a name; a
        // crash in between leaves it under both.
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return true;
        }
    }
    // This is the link's error when the link was tried, otherwise the rename's.
    if (error)
        *error = errno;
    return false;
}

QString moveFileAside(const QString &path, const QString &asideDirectory, int *error)
{
    const QByteArray directory = QFile::encodeName(asideDirectory);
    // A directory that is already there is fine; other failures end the move with the file still
    // in its place.
    if (::mkdir(directory.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = errno;
        return QString();
    }
    const QByteArray from = QFile::encodeName(path);
    const QByteArray name = from.mid(from.lastIndexOf('/') + 1);
    constexpr int maxAsideNames = 10000;
    for (int n = 0; n < maxAsideNames; ++n) {
        // For a file "12" the names tried are "12", "12.1", "12.2" and so on up to "12.9999". A
        // hard link works only within one file system, so a directory on another one fails with
        // EXDEV and the file stays.
        const QByteArray to = directory + '/' + name + (n ? '.' + QByteArray::number(n) : QByteArray());
        // A link never replaces: the name moves on until one is free.
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            zSyncDirectory(asideDirectory);
            return QFile::decodeName(to);
        }
        if (errno != EEXIST) {
            if (error)
                *error = errno;
            return QString();
        }
    }
    if (error)
        *error = EEXIST;
    return QString();
}

} // namespace ostrel
