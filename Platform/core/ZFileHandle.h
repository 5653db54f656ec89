#pragma once
// ZFileHandle: an open file descriptor with the platform file handle's
// operations (read, write, seek, truncate, sync, close). Failures of the
// system calls raise NSFileHandleOperationException with the call and the
// system's text; a handle that was closed raises the same. It does not buffer.
// Used by one thread at a time.

#include <QByteArray>
#include <QString>
#include <memory>

class ZFileHandle {
public:
    // Whether closing or destroying the handle closes the descriptor. The
    // process's standard streams are never closed by a handle: closing one
    // only makes the handle unusable.
    enum class Ownership { CloseOnDestroy, KeepOpen };

    explicit ZFileHandle(int fd, Ownership ownership = Ownership::CloseOnDestroy);
    ~ZFileHandle();
    ZFileHandle(const ZFileHandle &) = delete;
    ZFileHandle &operator=(const ZFileHandle &) = delete;

    // Null when the file cannot be opened (errno tells why). Writing and
    // updating do not create or truncate the file.
    static std::shared_ptr<ZFileHandle> fileHandleForReadingAtPath(const QString &path);
    static std::shared_ptr<ZFileHandle> fileHandleForWritingAtPath(const QString &path);
    static std::shared_ptr<ZFileHandle> fileHandleForUpdatingAtPath(const QString &path);
    static std::shared_ptr<ZFileHandle> fileHandleWithStandardInput();
    static std::shared_ptr<ZFileHandle> fileHandleWithStandardOutput();
    static std::shared_ptr<ZFileHandle> fileHandleWithStandardError();
    // The null device, opened for reading and writing.
    static std::shared_ptr<ZFileHandle> fileHandleWithNullDevice();

    // -1 once closed.
    int fileDescriptor() const { return m_fd; }

    // Up to length bytes in one read (retried on EINTR); 0 at the end.
    quint64 readBytes(void *buffer, quint64 length);
    // Up to length bytes, reading until that many or the end; empty at the end.
    QByteArray readDataOfLength(quint64 length);
    // A regular file: everything up to its end. Anything else (pipe, socket,
    // terminal): what one read delivers. Empty at the end.
    QByteArray availableData();
    // Writes every byte, retrying short writes and EINTR.
    void writeBytes(const void *bytes, quint64 length);
    void writeData(const QByteArray &data) { writeBytes(data.constData(), quint64(data.size())); }

    quint64 offsetInFile();
    quint64 seekToEndOfFile();
    void seekToFileOffset(quint64 offset);
    void truncateFileAtOffset(quint64 offset);
    void synchronizeFile();
    // Closes the descriptor (unless kept open); a second call does nothing.
    // A failing close still leaves the handle closed, then raises.
    void closeFile();

private:
    int checkedDescriptor(const char *operation) const;
    int m_fd;
    Ownership m_ownership;
};
