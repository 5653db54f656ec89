/*
 * Serves reads from a block that is refilled from the stream below when the window runs empty.
 * readBytes calls readBytesFromBuffer, which delivers from one block or one direct read at a time,
 * until the request is met or a call gives 0.
 */
#include "ZBasic/streams/ZBufferedInputStream.h"

#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZBufferedInputStream, ZFilterStream, 0) {}

// The unread part of the buffer is the read window [_readNext, _readEnd).
ZBufferedInputStream::ZBufferedInputStream(std::shared_ptr<ZStream> stream, quint64 bufferSize)
    : ZFilterStream(std::move(stream)),
      _buffer(bufferSize ? std::make_unique<char[]>(size_t(bufferSize)) : nullptr),
      _bufferSize(bufferSize)
{}

ZBufferedInputStream::~ZBufferedInputStream() = default;

std::shared_ptr<ZBufferedInputStream>
ZBufferedInputStream::streamWithStream(std::shared_ptr<ZStream> stream, quint64 bufferSize)
{
    return std::make_shared<ZBufferedInputStream>(std::move(stream), bufferSize);
}

quint64 ZBufferedInputStream::readBytesFromBuffer(char *buffer, quint64 length)
{
    if (_readNext == _readEnd) {
        if (!_stream)
            return 0;
        // Tested only with an empty window, so a direct read cannot overtake buffered bytes. With
        // a size of 2048 and 100 bytes waiting, a read of 5000 takes those 100 first and then asks
        // below for 4900. A size of 0 always ends here, so the null _buffer is not used.
        if (length >= _bufferSize)
            return _readImp(buffer, length);
        const quint64 got = _readImp(_buffer.get(), _bufferSize);
        if (got == 0)
            return 0;
        _readNext = _buffer.get();
        _readEnd = _readNext + got;
    }
    const quint64 n = qMin(length, quint64(_readEnd - _readNext));
    if (n == 1)
        *buffer = *_readNext;
    else
        std::memcpy(buffer, _readNext, size_t(n));
    _readNext += n;
    return n;
}

quint64 ZBufferedInputStream::readBytes(void *buffer, quint64 length)
{
    char *out = static_cast<char *>(buffer);
    quint64 total = 0;
    while (total < length) {
        const quint64 n = readBytesFromBuffer(out + total, length - total);
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

void ZBufferedInputStream::close()
{
    if (_stream) {
        ZFilterStream::close();
        setStream(nullptr);
    }
    _buffer.reset();
    // The window pointed into the buffer just freed.
    _readNext = _readEnd = nullptr;
}
