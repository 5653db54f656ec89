/*
 * Gathers small writes in _buffer and hands them down as one block. The first _count bytes of
 * _buffer are the waiting ones: writeBytes adds to them, flushBuffer passes them on, and close and
 * the destructor only log and forget them.
 */
#include "ZBasic/streams/ZBufferedOutputStream.h"

#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZBufferedOutputStream, ZFilterStream, 0) {}

ZBufferedOutputStream::ZBufferedOutputStream(std::shared_ptr<ZStream> stream, quint64 bufferSize)
    : ZFilterStream(std::move(stream)),
      // Not zeroed: only bytes written into it are ever read back.
      _buffer(bufferSize ? std::make_unique_for_overwrite<char[]>(size_t(bufferSize)) : nullptr),
      _bufferSize(bufferSize)
{}

ZBufferedOutputStream::~ZBufferedOutputStream()
{
    try {
        logWaitingBytes("destroyed");
    } catch (...) {
        // Logging itself failed (out of memory); a destructor has nowhere
        // left to report it.
    }
}

std::shared_ptr<ZBufferedOutputStream>
ZBufferedOutputStream::streamWithStream(std::shared_ptr<ZStream> stream, quint64 bufferSize)
{
    return std::make_shared<ZBufferedOutputStream>(std::move(stream), bufferSize);
}

void ZBufferedOutputStream::logWaitingBytes(const char *when)
{
    if (_count == 0)
        return;
    ZLog("%@ %s with %llu bytes not flushed; they are lost", className(), when, _count);
    // Keeps the destructor from logging the same loss again after close.
    _count = 0;
}

void ZBufferedOutputStream::flushBuffer()
{
    if (_count == 0)
        return;
    if (_stream)
        _stream->writeBytes(_buffer.get(), _count);
    _count = 0;
}

void ZBufferedOutputStream::writeBytes(const void *bytes, quint64 length)
{
    if (length == 0)
        return;
    // What is waiting goes out first, to keep the order. A size of 0 sends every write this way,
    // so the null _buffer is not touched.
    if (length >= _bufferSize) {
        flushBuffer();
        if (_stream)
            _stream->writeBytes(bytes, length);
        return;
    }
    // With a size of 512 and 500 bytes waiting, 12 more fit exactly and stay waiting, while 20
    // more send the 500 down first and then wait alone.
    if (_count + length > _bufferSize)
        flushBuffer();
    std::memcpy(_buffer.get() + _count, bytes, size_t(length));
    _count += length;
}

void ZBufferedOutputStream::flush()
{
    flushBuffer();
    ZFilterStream::flush();
}

void ZBufferedOutputStream::close()
{
    logWaitingBytes("closed");
    ZFilterStream::close();
}
