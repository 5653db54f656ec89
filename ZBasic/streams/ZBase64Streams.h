#pragma once
// ZBase64DecoderStream and ZBase64EncoderStream: thin filter adapters over
// the Base64 codec. The decoder reads encoded text from the stream below and
// hands out the decoded bytes; the encoder encodes what is written to it into
// the stream below, one line (or several) per write. One thread at a time.

#include "ZBasic/streams/ZBase64.h"
#include "ZBasic/streams/ZFilterStream.h"

#include <memory>

class ZBase64DecoderStream final : public ZFilterStream {
    Z_OBJECT(ZBase64DecoderStream)
public:
    explicit ZBase64DecoderStream(std::shared_ptr<ZStream> stream = nullptr,
                                  ZBase64UnpaddedTail tail = ZBase64UnpaddedTail::Drop);
    ~ZBase64DecoderStream() override;
    static std::shared_ptr<ZBase64DecoderStream> streamWithStream(std::shared_ptr<ZStream> stream);
    static std::shared_ptr<ZBase64DecoderStream> streamWithStream(std::shared_ptr<ZStream> stream,
                                                                  ZBase64UnpaddedTail tail);

    // Returns fewer than length bytes only at the end of the encoded text.
    // Line breaks may fall anywhere; a padded group ends only itself; a
    // final group without its padding is dropped, or decoded when the
    // stream was made with ZBase64UnpaddedTail::Keep. A byte outside the
    // alphabet (other than one blank after a line break) raises
    // NSInternalInconsistencyException "-[ZBase64DecoderStream
    // readBytes:length:]: decoded length = -1", once the bytes decoded
    // before it have been handed out.
    quint64 readBytes(void *buffer, quint64 length) override;

private:
    bool refill();

    static constexpr quint64 encodedChunkBytes = 4096;
    ZBase64Decoder _decoder;
    std::unique_ptr<char[]> _encoded;
    std::unique_ptr<char[]> _decoded;
    bool _atEnd = false;
    ZBase64UnpaddedTail _tail;
};

class ZBase64EncoderStream final : public ZFilterStream {
    Z_OBJECT(ZBase64EncoderStream)
public:
    // The line length of the user default "DefaultBase64LineLength".
    explicit ZBase64EncoderStream(std::shared_ptr<ZStream> stream = nullptr);
    // Lines of lineLength characters and CR LF when it is a multiple of 4;
    // otherwise no line breaks. Lengths below 4 count as 4.
    ZBase64EncoderStream(std::shared_ptr<ZStream> stream, quint64 lineLength);
    ~ZBase64EncoderStream() override;
    static std::shared_ptr<ZBase64EncoderStream> streamWithStream(std::shared_ptr<ZStream> stream);
    static std::shared_ptr<ZBase64EncoderStream> streamWithStream(std::shared_ptr<ZStream> stream,
                                                                  quint64 lineLength);

    quint64 lineLength() const { return _lineLength; }

    void writeBytes(const void *bytes, quint64 length) override;
    // Writes the waiting bytes as the final, padded group (no CR LF after a
    // short last line) and flushes the stream below. It ends the encoded
    // run: write it once, at the end of the data.
    void flush() override;
    // flush, then the filter's close. When the final group cannot be
    // written, the stream below is still closed and the error passes on.
    void close() override;

private:
    void writeLines(const char *src, quint64 lines);

    std::unique_ptr<char[]> _buffer;
    quint64 _bufferSize;
    quint64 _bufferCount = 0;
    quint64 _lineLength;
    std::unique_ptr<char[]> _lineBuffer;
    quint64 _lineBufferLines;
};
