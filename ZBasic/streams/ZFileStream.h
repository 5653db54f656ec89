#pragma once
// ZFileStream: a stream over an open file handle, which it owns. It does not
// buffer (put a ZBufferedInputStream or ZBufferedOutputStream above it). After
// close it holds no handle and every operation but close raises
// NSInternalInconsistencyException "*** -[ZFileStream op]: attempt to operate
// nil file handle". Errors of the handle pass through as its exceptions.
// One thread at a time.

#include <memory>

#include "ZBasic/streams/ZStream.h"

class ZFileHandle;

class ZFileStream : public ZStream {
    Z_OBJECT(ZFileStream)
public:
    explicit ZFileStream(std::shared_ptr<ZFileHandle> fileHandle = nullptr);
    ~ZFileStream() override;

    static std::shared_ptr<ZFileStream> streamWithFileHandle(std::shared_ptr<ZFileHandle> handle);
    // Streams over the process's standard streams; closing them does not
    // close the process's descriptors.
    static std::shared_ptr<ZFileStream> streamWithStandardInput();
    static std::shared_ptr<ZFileStream> streamWithStandardOutput();
    static std::shared_ptr<ZFileStream> streamWithStandardError();
    static std::shared_ptr<ZFileStream> streamWithNullDevice();

    // Null after close.
    std::shared_ptr<ZFileHandle> fileHandle() const { return _fileHandle; }

    quint64 offsetInFile();
    quint64 seekToEndOfFile();
    void seekToFileOffset(quint64 offset);
    void truncateFileAtOffset(quint64 offset);
    void synchronizeFile();

    quint64 readBytes(void *buffer, quint64 length) override;
    void writeBytes(const void *bytes, quint64 length) override;
    // Null at the end of the file, never empty.
    QByteArray readDataOfLength(quint64 length) override;
    QByteArray availableData() override;
    // Seeks by distance (to 0 when that would go before the start) and
    // returns the distance actually moved.
    qint64 skipBy(qint64 distance) override;
    // Closes the handle and drops it, also when closing raises (the
    // exception then passes on). A second close does nothing.
    void close() override;

private:
    ZFileHandle &handle(const char *operation) const;

    std::shared_ptr<ZFileHandle> _fileHandle;
};
