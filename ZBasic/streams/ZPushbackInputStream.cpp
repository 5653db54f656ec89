/*
 * Holds given-back bytes at the tail of a fixed buffer and hands them out before the stream below
 * is read. That tail is also the read window of ZStream, so the inherited readByte and
 * readBytesFast consume it directly, and every method here has to keep _readNext and _readEnd true
 * to the buffer.
 */
#include "ZBasic/streams/ZPushbackInputStream.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZPushbackInputStream, ZFilterStream, 0) {}

// The pushed-back bytes are the read window: the tail [_readNext, _readEnd)
// of the buffer. Empty means _readNext == _readEnd == end of the buffer.
ZPushbackInputStream::ZPushbackInputStream(std::shared_ptr<ZStream> stream, quint64 bufferSize)
    : ZFilterStream(std::move(stream)), _buffer(std::make_unique<char[]>(size_t(bufferSize))),
      _bufferSize(bufferSize)
{
    _readNext = _readEnd = _buffer.get() + bufferSize;
}

ZPushbackInputStream::~ZPushbackInputStream() = default;

std::shared_ptr<ZPushbackInputStream>
ZPushbackInputStream::streamWithStream(std::shared_ptr<ZStream> stream, quint64 bufferSize)
{
    return std::make_shared<ZPushbackInputStream>(std::move(stream), bufferSize);
}

void ZPushbackInputStream::unreadBytes(const void *bytes, quint64 offset, quint64 length)
{
    if (length == 0)
        return;
    // Checked before _readNext moves, as it must not pass the start of the buffer.
    if (length > freeRoom())
        ZException::raise(NSInternalInconsistencyException,
                          "*** -[%@ unreadBytes:offset:length:]: %llu bytes do not fit in the "
                          "%llu bytes free",
                          className(), length, freeRoom());
    // The window grows towards the front. With a capacity of 4, pushing "ab" and then "c" moves
    // the start from 4 to 2 to 1, and the bytes read back as "cab".
    _readNext -= length;
    std::memcpy(const_cast<char *>(_readNext), static_cast<const char *>(bytes) + offset,
                size_t(length));
}

quint64 ZPushbackInputStream::readBytes(void *buffer, quint64 length)
{
    if (length == 0)
        return 0;
    const quint64 held = qMin(length, quint64(_readEnd - _readNext));
    if (held == 1)
        *static_cast<char *>(buffer) = *_readNext;
    else if (held)
        std::memcpy(buffer, _readNext, size_t(held));
    _readNext += held;
    if (held == length || !_stream)
        return held;
    return held + _readImp(static_cast<char *>(buffer) + held, length - held);
}

void ZPushbackInputStream::close()
{
    if (_stream) {
        ZFilterStream::close();
        // Dropping the stream makes a second close skip the stack below.
        setStream(nullptr);
    }
    _buffer.reset();
    _bufferSize = 0;
    // With the buffer gone too, freeRoom computes null minus null, which is 0, so a later
    // unreadBytes of any bytes raises.
    _readNext = _readEnd = nullptr;
}
