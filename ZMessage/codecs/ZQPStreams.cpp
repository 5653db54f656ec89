/*
 * Connects the quoted-printable coders to a chain of streams. Written bytes are encoded into
 * _encoded and passed on to _stream; reads decode chunks from below into _decoded and hand them
 * out through the filter's read window. The encoder may still hold the last bytes written, so the
 * output is complete only after flush or close. Without a stream, encoded bytes are dropped.
 */
#include "ZMessage/codecs/ZQPStreams.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/codecs/ZQuotedPrintable.h"

#include <cstring>

Z_DEFINE_CLASS(ZQPEncoderStream, ZFilterStream, 0) {}
Z_DEFINE_CLASS(ZQPDecoderStream, ZFilterStream, 0) {}

namespace {
// Input is encoded in pieces of this size, so the output buffer stays small
// whatever the caller writes at once.
constexpr quint64 encodePieceBytes = 4096;
} // namespace

ZQPEncoderStream::ZQPEncoderStream(std::shared_ptr<ZStream> stream)
    : ZQPEncoderStream(std::move(stream), zm::defaultQPLineLength())
{}

ZQPEncoderStream::ZQPEncoderStream(std::shared_ptr<ZStream> stream, quint64 lineLength)
    : ZFilterStream(std::move(stream)), _encoder(lineLength)
{}

ZQPEncoderStream::~ZQPEncoderStream() = default;

std::shared_ptr<ZQPEncoderStream> ZQPEncoderStream::streamWithStream(std::shared_ptr<ZStream> stream)
{
    return std::make_shared<ZQPEncoderStream>(std::move(stream));
}

std::shared_ptr<ZQPEncoderStream> ZQPEncoderStream::streamWithStream(std::shared_ptr<ZStream> stream,
                                                                     quint64 lineLength)
{
    return std::make_shared<ZQPEncoderStream>(std::move(stream), lineLength);
}

void ZQPEncoderStream::writeBytes(const void *bytes, quint64 length)
{
    const char *src = static_cast<const char *>(bytes);
    while (length > 0) {
        const quint64 n = qMin(length, encodePieceBytes);
        // Keeps the allocation for the next piece: at 40 bytes for each input byte plus 32, a full
        // piece asks for 163872.
        _encoded.resize(0);
        _encoder.encode(src, n, _encoded);
        // Empty when the whole piece is held back, such as "Fro" at the start of a line.
        if (!_encoded.isEmpty() && _stream)
            _stream->writeBytes(_encoded.constData(), quint64(_encoded.size()));
        src += n;
        length -= n;
    }
}

void ZQPEncoderStream::writeHeldBack()
{
    _encoded.resize(0);
    _encoder.finish(_encoded);
    if (!_encoded.isEmpty() && _stream)
        _stream->writeBytes(_encoded.constData(), quint64(_encoded.size()));
}

void ZQPEncoderStream::flush()
{
    // Held bytes are settled as if the line ended here: "a " flushed before "b" gives "a=20b".
    writeHeldBack();
    ZFilterStream::flush();
}

void ZQPEncoderStream::close()
{
    try {
        writeHeldBack();
    } catch (...) {
        // The filter is closed even after a failed write. A ZException from that close is only
        // logged, so the throw below passes on the first failure.
        try {
            ZFilterStream::close();
        } catch (const ZException &e) {
            ZLog("-[%@ close]: closing after a failed write failed too: %@", className(),
                 e.reason());
        }
        throw;
    }
    ZFilterStream::close();
}

// The decoded bytes not yet handed out are the read window.
ZQPDecoderStream::ZQPDecoderStream(std::shared_ptr<ZStream> stream)
    : ZFilterStream(std::move(stream)), _encodedChunk(std::make_unique<char[]>(encodedChunkBytes))
{}

ZQPDecoderStream::~ZQPDecoderStream() = default;

std::shared_ptr<ZQPDecoderStream> ZQPDecoderStream::streamWithStream(std::shared_ptr<ZStream> stream)
{
    return std::make_shared<ZQPDecoderStream>(std::move(stream));
}

bool ZQPDecoderStream::refill()
{
    // Loops because a chunk can decode to nothing, such as a lone soft break, and false means the
    // end. Call it only when the window is used up, as it overwrites the _decoded bytes the window
    // points into.
    while (!_atEnd) {
        _decoded.resize(0);
        const quint64 got = _readImp(_encodedChunk.get(), encodedChunkBytes);
        if (got == 0) {
            _atEnd = true;
            // The result is not used: input ending in "=4" reads as "=4".
            _decoder.finish(_decoded);
        } else {
            _decoder.decode(_encodedChunk.get(), got, _decoded);
        }
        if (!_decoded.isEmpty()) {
            _readNext = _decoded.constData();
            _readEnd = _readNext + _decoded.size();
            return true;
        }
    }
    return false;
}

quint64 ZQPDecoderStream::readBytes(void *buffer, quint64 length)
{
    return readThroughWindow(buffer, length, [this] { return refill(); });
}
