/*
 * Adapts an open file handle to the stream interface. Operations other than close get the handle
 * through handle(), which raises when there is none, so they need no null check of their own. The
 * class keeps no position itself: reads, writes and seeks share the one of the handle.
 */
#include "ZBasic/streams/ZFileStream.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZFileHandle.h"
#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZFileStream, ZStream, 0) {}

ZFileStream::ZFileStream(std::shared_ptr<ZFileHandle> fileHandle)
    : _fileHandle(std::move(fileHandle))
{}

ZFileStream::~ZFileStream() = default;

std::shared_ptr<ZFileStream> ZFileStream::streamWithFileHandle(std::shared_ptr<ZFileHandle> handle)
{
    return std::make_shared<ZFileStream>(std::move(handle));
}

std::shared_ptr<ZFileStream> ZFileStream::streamWithStandardInput()
{
    return streamWithFileHandle(ZFileHandle::fileHandleWithStandardInput());
}

std::shared_ptr<ZFileStream> ZFileStream::streamWithStandardOutput()
{
    return streamWithFileHandle(ZFileHandle::fileHandleWithStandardOutput());
}

std::shared_ptr<ZFileStream> ZFileStream::streamWithStandardError()
{
    return streamWithFileHandle(ZFileHandle::fileHandleWithStandardError());
}

std::shared_ptr<ZFileStream> ZFileStream::streamWithNullDevice()
{
    return streamWithFileHandle(ZFileHandle::fileHandleWithNullDevice());
}

// The operation text goes into the exception message, so each caller passes its own name. The
// reference is good only while the stream holds the handle, so it should not be kept across close.
ZFileHandle &ZFileStream::handle(const char *operation) const
{
    if (!_fileHandle)
        ZException::raise(NSInternalInconsistencyException,
                          "*** -[%@ %s]: attempt to operate nil file handle", className(),
                          operation);
    return *_fileHandle;
}

quint64 ZFileStream::offsetInFile()
{
    return handle("offsetInFile").offsetInFile();
}

quint64 ZFileStream::seekToEndOfFile()
{
    return handle("seekToEndOfFile").seekToEndOfFile();
}

void ZFileStream::seekToFileOffset(quint64 offset)
{
    handle("seekToFileOffset:").seekToFileOffset(offset);
}

void ZFileStream::truncateFileAtOffset(quint64 offset)
{
    handle("truncateFileAtOffset:").truncateFileAtOffset(offset);
}

void ZFileStream::synchronizeFile()
{
    handle("synchronizeFile").synchronizeFile();
}

quint64 ZFileStream::readBytes(void *buffer, quint64 length)
{
    // Fetched before the length is looked at, so even a read of 0 bytes raises on a closed stream.
    ZFileHandle &h = handle("readBytes:length:");
    return length ? h.readBytes(buffer, length) : 0;
}

void ZFileStream::writeBytes(const void *bytes, quint64 length)
{
    handle("writeBytes:length:").writeBytes(bytes, length);
}

QByteArray ZFileStream::readDataOfLength(quint64 length)
{
    QByteArray data = handle("readDataOfLength:").readDataOfLength(length);
    // Turns an empty array into a null one, so that callers can test for the end with isNull().
    return data.isEmpty() ? QByteArray() : data;
}

QByteArray ZFileStream::availableData()
{
    QByteArray data = handle("availableData").availableData();
    return data.isEmpty() ? QByteArray() : data;
}

qint64 ZFileStream::skipBy(qint64 distance)
{
    ZFileHandle &h = handle("skipBy:");
    const quint64 old = h.offsetInFile();
    quint64 target;
    // From offset 10, a distance of -25 gives target 0 and a result of -10, while -4 gives 6 and
    // -4. A forward move is not compared with the file's size here.
    if (distance < 0)
        target = quint64(-distance) > old ? 0 : old - quint64(-distance);
    else
        target = old + quint64(distance);
    h.seekToFileOffset(target);
    // When moving back, the unsigned difference wraps around, and the cast turns it into the
    // negative distance.
    return qint64(target - old);
}

void ZFileStream::close()
{
    if (!_fileHandle)
        return;
    // The handle is taken out of the member before closeFile, so the stream is already without one
    // if that raises; the local pointer keeps it alive during the call.
    std::shared_ptr<ZFileHandle> h = std::move(_fileHandle);
    _fileHandle.reset();
    h->closeFile();
}
