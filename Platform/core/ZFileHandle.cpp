/*
 * Wraps a descriptor's system calls and turns their failures into exceptions. Operations fetch the
 * descriptor through checkedDescriptor(), which raises EBADF once closeFile() has set m_fd to -1.
 * Reads, writes and seeks share the kernel's file position, so each continues where the last one
 * ended. The larger reads are built on readBytes(), and the path openers on openAt(), which
 * reports failure as null instead of raising.
 */
#include "Platform/core/ZFileHandle.h"

#include "Platform/core/ZException.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// One read or write call is capped so the count fits ssize_t on every path.
constexpr quint64 maxTransferBytes = quint64(1) << 30;

[[noreturn]] void raiseErrno(const char *operation, int errnum)
{
    ZException::raise(NSFileHandleOperationException, "*** -[ZFileHandle %s]: %s", operation,
                      strerror(errnum));
}

std::shared_ptr<ZFileHandle> openAt(const QString &path, int flags)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        // A signal can interrupt a blocking open, so EINTR means try again. O_CLOEXEC keeps the
        // descriptor from leaking into programs started by exec.
        fd = ::open(name.constData(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    return std::make_shared<ZFileHandle>(fd);
}
} // namespace

ZFileHandle::ZFileHandle(int fd, Ownership ownership) : m_fd(fd), m_ownership(ownership) {}

ZFileHandle::~ZFileHandle()
{
    // Errors from close are dropped here, since a destructor must not throw; call closeFile() to
    // learn of them.
    if (m_fd >= 0 && m_ownership == Ownership::CloseOnDestroy)
        ::close(m_fd);
}

std::shared_ptr<ZFileHandle> ZFileHandle::fileHandleForReadingAtPath(const QString &path)
{
    return openAt(path, O_RDONLY);
}

std::shared_ptr<ZFileHandle> ZFileHandle::fileHandleForWritingAtPath(const QString &path)
{
    return openAt(path, O_WRONLY);
}

std::shared_ptr<ZFileHandle> ZFileHandle::fileHandleForUpdatingAtPath(const QString &path)
{
    return openAt(path, O_RDWR);
}

std::shared_ptr<ZFileHandle> ZFileHandle::fileHandleWithStandardInput()
{
    return std::make_shared<ZFileHandle>(STDIN_FILENO, Ownership::KeepOpen);
}

std::shared_ptr<ZFileHandle> ZFileHandle::fileHandleWithStandardOutput()
{
    return std::make_shared<ZFileHandle>(STDOUT_FILENO, Ownership::KeepOpen);
}

std::shared_ptr<ZFileHandle> ZFileHandle::fileHandleWithStandardError()
{
    return std::make_shared<ZFileHandle>(STDERR_FILENO, Ownership::KeepOpen);
}

std::shared_ptr<ZFileHandle> ZFileHandle::fileHandleWithNullDevice()
{
    auto handle = openAt(QStringLiteral("/dev/null"), O_RDWR);
    if (!handle)
        raiseErrno("fileHandleWithNullDevice", errno);
    return handle;
}

int ZFileHandle::checkedDescriptor(const char *operation) const
{
    if (m_fd < 0)
        raiseErrno(operation, EBADF);
    return m_fd;
}

quint64 ZFileHandle::readBytes(void *buffer, quint64 length)
{
    // Checked before the length, so a closed handle raises even for a request of zero bytes.
    const int fd = checkedDescriptor("readBytes:length:");
    if (length == 0)
        return 0;
    ssize_t n;
    do {
        n = ::read(fd, buffer, size_t(qMin(length, maxTransferBytes)));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        raiseErrno("readBytes:length:", errno);
    return quint64(n);
}

QByteArray ZFileHandle::readDataOfLength(quint64 length)
{
    checkedDescriptor("readDataOfLength:");
    // Growing by pieces keeps memory in step with what arrives; availableData() asks for the
    // largest quint64, which could never be allocated up front.
    constexpr quint64 pieceBytes = 64 * 1024;
    QByteArray data;
    while (quint64(data.size()) < length) {
        const quint64 want = qMin(length - quint64(data.size()), pieceBytes);
        const qsizetype old = data.size();
        data.resize(old + qsizetype(want));
        const quint64 got = readBytes(data.data() + old, want);
        // Cuts off the part of the piece that was not filled. Asking for 100000 bytes of a
        // 70000-byte file reads 65536, then 4464 of the 34464 wanted, then 0, which ends the loop
        // with 70000.
        data.resize(old + qsizetype(got));
        if (got == 0)
            break;
    }
    return data;
}

QByteArray ZFileHandle::availableData()
{
    const int fd = checkedDescriptor("availableData");
    struct stat st;
    // When fstat fails, the single read below runs instead and reports the descriptor's error
    // itself.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        return readDataOfLength(std::numeric_limits<quint64>::max());
    QByteArray data(64 * 1024, Qt::Uninitialized);
    data.resize(qsizetype(readBytes(data.data(), quint64(data.size()))));
    return data;
}

void ZFileHandle::writeBytes(const void *bytes, quint64 length)
{
    const int fd = checkedDescriptor("writeData:");
    const char *p = static_cast<const char *>(bytes);
    while (length > 0) {
        const ssize_t n = ::write(fd, p, size_t(qMin(length, maxTransferBytes)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            raiseErrno("writeData:", errno);
        }
        // A write may accept fewer bytes than offered; the next round goes on from the first
        // unwritten one. If a later round raises, the earlier bytes are already written.
        p += n;
        length -= quint64(n);
    }
}

quint64 ZFileHandle::offsetInFile()
{
    // Moving by 0 from the current position only queries it. Pipes and sockets have no position,
    // so this raises for them.
    const off_t offset = ::lseek(checkedDescriptor("offsetInFile"), 0, SEEK_CUR);
    if (offset < 0)
        raiseErrno("offsetInFile", errno);
    return quint64(offset);
}

quint64 ZFileHandle::seekToEndOfFile()
{
    const off_t offset = ::lseek(checkedDescriptor("seekToEndOfFile"), 0, SEEK_END);
    if (offset < 0)
        raiseErrno("seekToEndOfFile", errno);
    return quint64(offset);
}

void ZFileHandle::seekToFileOffset(quint64 offset)
{
    const int fd = checkedDescriptor("seekToFileOffset:");
    // off_t is signed: a larger value would turn negative in the cast.
    if (offset > quint64(std::numeric_limits<off_t>::max()))
        raiseErrno("seekToFileOffset:", EINVAL);
    if (::lseek(fd, off_t(offset), SEEK_SET) < 0)
        raiseErrno("seekToFileOffset:", errno);
}

void ZFileHandle::truncateFileAtOffset(quint64 offset)
{
    const int fd = checkedDescriptor("truncateFileAtOffset:");
    if (offset > quint64(std::numeric_limits<off_t>::max()))
        raiseErrno("truncateFileAtOffset:", EINVAL);
    // ftruncate leaves the position alone, so it is moved to the new end; otherwise a later write
    // from beyond it would leave a gap of zeros. An offset past the old end extends the file.
    if (::ftruncate(fd, off_t(offset)) < 0 || ::lseek(fd, off_t(offset), SEEK_SET) < 0)
        raiseErrno("truncateFileAtOffset:", errno);
}

void ZFileHandle::synchronizeFile()
{
    // EINVAL means the descriptor does not support syncing, as with a pipe, and is not counted as
    // a failure.
    if (::fsync(checkedDescriptor("synchronizeFile")) < 0 && errno != EINVAL)
        raiseErrno("synchronizeFile", errno);
}

void ZFileHandle::closeFile()
{
    if (m_fd < 0)
        return;
    const int fd = m_fd;
    // Cleared before close, so that after a raise neither the destructor nor a second call closes
    // a number the system may have given to another file.
    m_fd = -1;
    if (m_ownership == Ownership::KeepOpen)
        return;
    // Linux releases the descriptor even when close fails, so never retry it.
    if (::close(fd) < 0 && errno != EINTR)
        raiseErrno("closeFile", errno);
}
