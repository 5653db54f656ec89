#pragma once
// ZFilterStream: a stream that wraps exactly one other stream, owns it, and
// passes reads, writes and flushes through. Subclasses transform, buffer,
// copy or count what passes. Closing a filter flushes and closes the stream
// below, so closing the top of a stack closes the whole stack. One thread at
// a time, like every stream.

#include <memory>

#include "ZBasic/streams/ZStream.h"

// The cached read path of a filter's wrapped stream. C++ has no message
// lookup to save, so the cache is the wrapped stream's raw pointer (kept
// alive by the filter's _stream) and the fast path is the non-virtual read
// window of ZStream: a per-byte reader above a buffered or in-memory stream
// makes no call at all for most bytes. Subclasses call it for every read of
// the level below.
class ZReadImp {
public:
    ZReadImp() = default;
    explicit ZReadImp(ZStream *stream) : m_stream(stream) {}
    explicit operator bool() const { return m_stream != nullptr; }

    // The wrapped stream's readBytes. The stream must not be null.
    quint64 operator()(void *buffer, quint64 length) const
    {
        return m_stream->readBytesFast(buffer, length);
    }
    // One byte, or -1 at the end. The stream must not be null.
    int readByte() const { return m_stream->readByte(); }

private:
    ZStream *m_stream = nullptr;
};

class ZFilterStream : public ZStream {
    Z_OBJECT(ZFilterStream)
public:
    // A null stream gives a filter whose reads return 0.
    explicit ZFilterStream(std::shared_ptr<ZStream> stream = nullptr);
    ~ZFilterStream() override;
    static std::shared_ptr<ZFilterStream> streamWithStream(std::shared_ptr<ZStream> stream);

    // The wrapped stream (null when none).
    virtual std::shared_ptr<ZStream> stream() const { return _stream; }

    // One read of the wrapped stream (0 when there is none); the count may
    // be smaller than asked for.
    quint64 readBytes(void *buffer, quint64 length) override;
    void writeBytes(const void *bytes, quint64 length) override;
    void flush() override;
    // Flushes the wrapped stream, then closes it. A failing flush is logged
    // and does not stop the close; an exception of the close itself passes.
    // The wrapped stream stays referenced until the filter is destroyed.
    void close() override;

protected:
    // Replaces the wrapped stream and its cached read path together.
    void setStream(std::shared_ptr<ZStream> stream);
    // For filters that decode into their read window: copies out of the
    // window, calling refill() (true when it put bytes in the window) each
    // time it runs dry, until length bytes or the end.
    template <typename Refill> quint64 readThroughWindow(void *buffer, quint64 length, Refill refill)
    {
        if (length == 0 || !_stream)
            return 0;
        char *out = static_cast<char *>(buffer);
        quint64 total = 0;
        while (total < length) {
            if (_readNext == _readEnd && !refill())
                break;
            const quint64 n = qMin(length - total, quint64(_readEnd - _readNext));
            std::memcpy(out + total, _readNext, size_t(n));
            _readNext += n;
            total += n;
        }
        return total;
    }

    std::shared_ptr<ZStream> _stream;
    ZReadImp _readImp;
};
