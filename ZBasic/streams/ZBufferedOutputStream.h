#pragma once
// ZBufferedOutputStream: a filter that collects small writes and passes them
// to the stream below in one write of up to its buffer size. Writes of at
// least the buffer size pass straight through (after what is waiting).
// Waiting bytes go out only on flush, or when a later write does not fit:
// writers flush before they close. Closing or destroying the stream with bytes
// still waiting does not write them; it logs how many were lost. One thread at
// a time.

#include "ZBasic/streams/ZFilterStream.h"

#include <memory>

class ZBufferedOutputStream final : public ZFilterStream {
    Z_OBJECT(ZBufferedOutputStream)
public:
    static constexpr quint64 defaultBufferSize = 512;

    explicit ZBufferedOutputStream(std::shared_ptr<ZStream> stream = nullptr,
                                   quint64 bufferSize = defaultBufferSize);
    ~ZBufferedOutputStream() override;
    static std::shared_ptr<ZBufferedOutputStream>
    streamWithStream(std::shared_ptr<ZStream> stream, quint64 bufferSize = defaultBufferSize);

    quint64 bufferSize() const { return _bufferSize; }
    // Bytes written to this stream and not yet passed on.
    quint64 waitingBytes() const { return _count; }

    void writeBytes(const void *bytes, quint64 length) override;
    // Writes what is waiting in one write, then flushes the stream below.
    // When the write raises, the bytes stay waiting.
    void flush() override;
    // The filter's close; bytes still waiting are logged and dropped.
    void close() override;
    // Drops the bytes waiting, unwritten and unlogged: after a failed write
    // a writer may not want them to go out with a later flush (a command
    // line, perhaps with a password, out of step with the dialogue).
    void discardWaitingBytes() { _count = 0; }

private:
    void flushBuffer();
    void logWaitingBytes(const char *when);

    std::unique_ptr<char[]> _buffer;
    quint64 _bufferSize;
    quint64 _count = 0;
};
