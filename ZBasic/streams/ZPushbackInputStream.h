#pragma once
// ZPushbackInputStream: a filter that lets a reader give bytes back. The
// pushed-back bytes sit in a buffer of fixed capacity and are read before
// anything from the stream below, the last pushed first. Pushing back more
// than the free room raises NSInternalInconsistencyException and changes
// nothing. One thread at a time.

#include "ZBasic/streams/ZFilterStream.h"

#include <memory>

class ZPushbackInputStream final : public ZFilterStream {
    Z_OBJECT(ZPushbackInputStream)
public:
    static constexpr quint64 defaultBufferSize = 1;

    explicit ZPushbackInputStream(std::shared_ptr<ZStream> stream = nullptr,
                                  quint64 bufferSize = defaultBufferSize);
    ~ZPushbackInputStream() override;
    static std::shared_ptr<ZPushbackInputStream>
    streamWithStream(std::shared_ptr<ZStream> stream, quint64 bufferSize = defaultBufferSize);

    quint64 bufferSize() const { return _bufferSize; }
    // Bytes that can still be pushed back.
    quint64 freeRoom() const { return quint64(_readNext - _buffer.get()); }

    void unreadData(const QByteArray &data)
    {
        unreadBytes(data.constData(), 0, quint64(data.size()));
    }
    // Pushes back the length bytes at bytes + offset; a length of 0 does nothing.
    void unreadBytes(const void *bytes, quint64 offset, quint64 length);

    // Pushed-back bytes first; when they do not satisfy length, one read of
    // the stream below for the rest.
    quint64 readBytes(void *buffer, quint64 length) override;
    // Closes the stack below, drops it and the buffer; reads then return 0
    // and nothing can be pushed back.
    void close() override;

private:
    std::unique_ptr<char[]> _buffer;
    quint64 _bufferSize;
};
