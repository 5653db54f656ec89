#pragma once
// ZStream: a byte stream with two primitives, readBytes (up to n bytes into
// the caller's buffer; 0 at the end) and writeBytes (every byte or an
// exception). Everything else is built on them. Streams are not locked: a
// stream, and the stack it belongs to, is used by one thread at a time.
// Failures of the layer below (disk, socket, abort) are exceptions that pass
// through unchanged.
//
// Fast reading: a stream that holds bytes it will hand out next (an in-memory
// stream, a read buffer, pushed-back bytes) may expose them as its read
// window [_readNext, _readEnd). A reader above takes single bytes straight
// from the window through readByte() without a virtual call; taking bytes
// from the window is exactly the same as reading them. A stream that exposes
// a window keeps readBytes final, so no subclass can bypass it.

#include <QByteArray>
#include <cstring>

#include "Platform/runtime/ZObject.h"

class ZStream : public ZObject {
    Z_OBJECT(ZStream)
public:
    ZStream() = default;
    ~ZStream() override;

    // The reading primitive: up to length bytes into buffer, returning the
    // count; 0 means the end (or a length of 0). The base raises the
    // subclass-responsibility exception.
    virtual quint64 readBytes(void *buffer, quint64 length);
    // The writing primitive: writes all length bytes or raises. The base
    // raises the subclass-responsibility exception.
    virtual void writeBytes(const void *bytes, quint64 length);

    // Up to length bytes; a null QByteArray for a length of 0 or at the end,
    // never an empty one. Up to 64 KiB it is one read (possibly short);
    // above, it reads on until length bytes or the end.
    virtual QByteArray readDataOfLength(quint64 length);
    // Everything up to the end of the stream, or null when nothing was read.
    virtual QByteArray availableData();
    // Reads and drops up to distance bytes; returns the count dropped (0 for
    // a distance of 0 or less).
    virtual qint64 skipBy(qint64 distance);
    void writeData(const QByteArray &data)
    {
        if (!data.isEmpty())
            writeBytes(data.constData(), quint64(data.size()));
    }
    virtual void flush();
    virtual void close();

    // Bytes this stream holds that it will hand out before it reads the
    // stream below again (its read window); a stream that holds input
    // elsewhere adds those. A protocol upgrade asks every stream of its
    // input stack, since such bytes arrived before the upgrade.
    virtual quint64 unreadBufferedBytes() const { return quint64(_readEnd - _readNext); }

    // One byte (0-255), or -1 at the end: from the read window when it holds
    // one, else one readBytes call.
    int readByte()
    {
        if (_readNext != _readEnd)
            return static_cast<unsigned char>(*_readNext++);
        return readByteSlowly();
    }
    // readBytes, served from the read window without a virtual call when the
    // window holds all length bytes. Same result as readBytes.
    quint64 readBytesFast(void *buffer, quint64 length)
    {
        if (length && quint64(_readEnd - _readNext) >= length) {
            std::memcpy(buffer, _readNext, size_t(length));
            _readNext += length;
            return length;
        }
        return readBytes(buffer, length);
    }

protected:
    // The read window; both null when the stream exposes none.
    const char *_readNext = nullptr;
    const char *_readEnd = nullptr;

private:
    int readByteSlowly();
};
