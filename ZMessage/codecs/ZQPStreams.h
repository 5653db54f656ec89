#pragma once
// ZQPEncoderStream and ZQPDecoderStream: thin filter adapters over the
// quoted-printable coders. The encoder encodes what is written to it into
// the stream below; the decoder decodes what it reads from the stream below.
// One thread at a time.

#include "ZBasic/streams/ZFilterStream.h"
#include "ZMessage/codecs/ZQPCodec.h"

#include <memory>

class ZQPEncoderStream final : public ZFilterStream {
    Z_OBJECT(ZQPEncoderStream)
public:
    // The line length of the user default "DefaultQPLineLength".
    explicit ZQPEncoderStream(std::shared_ptr<ZStream> stream = nullptr);
    // lineLength counts the "=" of a soft break; 0 makes no soft breaks.
    ZQPEncoderStream(std::shared_ptr<ZStream> stream, quint64 lineLength);
    ~ZQPEncoderStream() override;
    static std::shared_ptr<ZQPEncoderStream> streamWithStream(std::shared_ptr<ZStream> stream);
    static std::shared_ptr<ZQPEncoderStream> streamWithStream(std::shared_ptr<ZStream> stream,
                                                              quint64 lineLength);

    void writeBytes(const void *bytes, quint64 length) override;
    // Writes what is held back (a blank, a "From " prefix), then flushes the
    // stream below. The column count stays.
    void flush() override;
    // Writes what is held back, then the filter's close.
    void close() override;

private:
    void writeHeldBack();

    ZQPEncoder _encoder;
    QByteArray _encoded;
};

class ZQPDecoderStream final : public ZFilterStream {
    Z_OBJECT(ZQPDecoderStream)
public:
    explicit ZQPDecoderStream(std::shared_ptr<ZStream> stream = nullptr);
    ~ZQPDecoderStream() override;
    static std::shared_ptr<ZQPDecoderStream> streamWithStream(std::shared_ptr<ZStream> stream);

    // Returns fewer than length bytes only at the end of the input; 0 for a
    // length of 0 or without a stream. It reads the stream below ahead.
    quint64 readBytes(void *buffer, quint64 length) override;

private:
    bool refill();

    static constexpr quint64 encodedChunkBytes = 4096;
    ZQPDecoder _decoder;
    std::unique_ptr<char[]> _encodedChunk;
    QByteArray _decoded;
    bool _atEnd = false;
};
