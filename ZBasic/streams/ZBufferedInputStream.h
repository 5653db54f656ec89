#pragma once
// ZBufferedInputStream: a filter that reads the stream below in blocks of its
// buffer size, so per-byte readers above (the line stream, the decoders) cost
// one call of the level below per block. Its buffered bytes are its read
// window. A read returns fewer bytes than asked only at the end of the stream:
// on a socket it waits until all have arrived. Reads of at least the buffer
// size bypass the buffer. One thread at a time.

#include "ZBasic/streams/ZFilterStream.h"

#include <memory>

class ZBufferedInputStream final : public ZFilterStream {
    Z_OBJECT(ZBufferedInputStream)
public:
    static constexpr quint64 defaultBufferSize = 2048;

    // A size of 0 gives no buffer: every read goes straight through.
    explicit ZBufferedInputStream(std::shared_ptr<ZStream> stream = nullptr,
                                  quint64 bufferSize = defaultBufferSize);
    ~ZBufferedInputStream() override;
    static std::shared_ptr<ZBufferedInputStream>
    streamWithStream(std::shared_ptr<ZStream> stream, quint64 bufferSize = defaultBufferSize);

    quint64 bufferSize() const { return _bufferSize; }

    quint64 readBytes(void *buffer, quint64 length) override;
    // Closes the stack below, drops it and the buffer; reads then return 0.
    void close() override;

private:
    quint64 readBytesFromBuffer(char *buffer, quint64 length);

    std::unique_ptr<char[]> _buffer;
    quint64 _bufferSize;
};
