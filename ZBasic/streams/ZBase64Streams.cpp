/*
 * Two filters that convert Base64 while bytes pass through a stack of streams. When reading,
 * readBytes hands out a window over _decoded, and refill reloads that window by pulling a chunk
 * from below and running it through _decoder, which carries a partial group from one chunk to the
 * next. When writing, writeBytes gathers source bytes into whole lines, writeLines encodes these
 * in batches, and flush encodes the short rest with padding. The last write must be followed by
 * flush or close, or up to a line of source bytes stays behind in _buffer.
 */
#include "ZBasic/streams/ZBase64Streams.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZBase64DecoderStream, ZFilterStream, 0) {}
Z_DEFINE_CLASS(ZBase64EncoderStream, ZFilterStream, 0) {}

namespace {
// The lower bound leaves room for one group of 4 characters, so _bufferSize is at least 3 and
// writeBytes can divide by it.
constexpr quint64 minLineLengthInBase64Streams = 4;
constexpr quint64 maxLineLengthInBase64Streams = quint64(1) << 20;
// Encoded output is collected up to about this size before one write below.
constexpr quint64 encodedWriteBytes = 8192;
} // namespace

// The decoded bytes not yet handed out are the read window.
ZBase64DecoderStream::ZBase64DecoderStream(std::shared_ptr<ZStream> stream, ZBase64UnpaddedTail tail)
    : ZFilterStream(std::move(stream)), _encoded(std::make_unique<char[]>(encodedChunkBytes)),
      _decoded(std::make_unique<char[]>(encodedChunkBytes / 4 * 3 + 3)), _tail(tail)
{}

ZBase64DecoderStream::~ZBase64DecoderStream() = default;

std::shared_ptr<ZBase64DecoderStream>
ZBase64DecoderStream::streamWithStream(std::shared_ptr<ZStream> stream)
{
    return std::make_shared<ZBase64DecoderStream>(std::move(stream));
}

std::shared_ptr<ZBase64DecoderStream>
ZBase64DecoderStream::streamWithStream(std::shared_ptr<ZStream> stream, ZBase64UnpaddedTail tail)
{
    return std::make_shared<ZBase64DecoderStream>(std::move(stream), tail);
}

// Overwrites _decoded, so it may run only when the window is used up. It loops because a chunk can
// decode to nothing, for example one holding only line breaks, and returning false then would look
// like the end of the text.
bool ZBase64DecoderStream::refill()
{
    while (!_atEnd && !_decoder.hasError()) {
        const quint64 got = _readImp(_encoded.get(), encodedChunkBytes);
        if (got == 0) {
            _atEnd = true;
            if (_tail == ZBase64UnpaddedTail::Drop) {
                _decoder.finish();
                break;
            }
            const quint64 n = _decoder.finishKeepingUnpaddedTail(_decoded.get());
            if (n == 0)
                break;
            _readNext = _decoded.get();
            _readEnd = _readNext + n;
            return true;
        }
        // A full chunk of 4096 characters gives 3072 bytes; the 3 spare bytes in _decoded cover a
        // group begun in the chunk before.
        const quint64 n = _decoder.decode(_encoded.get(), got, _decoded.get());
        if (n > 0) {
            _readNext = _decoded.get();
            _readEnd = _readNext + n;
            return true;
        }
    }
    // Bytes decoded ahead of a bad character have already been returned by the loop above. The
    // next call then skips the loop and raises here.
    if (_decoder.hasError())
        ZException::raise(NSInternalInconsistencyException,
                          "-[ZBase64DecoderStream readBytes:length:]: decoded length = %ld",
                          qint64(-1));
    return false;
}

quint64 ZBase64DecoderStream::readBytes(void *buffer, quint64 length)
{
    return readThroughWindow(buffer, length, [this] { return refill(); });
}

ZBase64EncoderStream::ZBase64EncoderStream(std::shared_ptr<ZStream> stream)
    : ZBase64EncoderStream(std::move(stream), zb::defaultBase64LineLength())
{}

ZBase64EncoderStream::ZBase64EncoderStream(std::shared_ptr<ZStream> stream, quint64 lineLength)
    : ZFilterStream(std::move(stream))
{
    _lineLength = qBound(minLineLengthInBase64Streams, lineLength, maxLineLengthInBase64Streams);
    // For a length of 76, a line takes 57 source bytes and 78 encoded ones with its CR LF, and
    // 8192 / 78 gives 105 lines per write. At the upper bound that division gives 0, hence the
    // minimum of one line.
    _bufferSize = _lineLength / 4 * 3;
    _buffer = std::make_unique<char[]>(size_t(_bufferSize));
    const quint64 lineBytes = _lineLength / 4 * 4 + 2;
    _lineBufferLines = qMax<quint64>(1, encodedWriteBytes / lineBytes);
    _lineBuffer = std::make_unique<char[]>(size_t(lineBytes * _lineBufferLines));
}

ZBase64EncoderStream::~ZBase64EncoderStream() = default;

std::shared_ptr<ZBase64EncoderStream>
ZBase64EncoderStream::streamWithStream(std::shared_ptr<ZStream> stream)
{
    return std::make_shared<ZBase64EncoderStream>(std::move(stream));
}

std::shared_ptr<ZBase64EncoderStream>
ZBase64EncoderStream::streamWithStream(std::shared_ptr<ZStream> stream, quint64 lineLength)
{
    return std::make_shared<ZBase64EncoderStream>(std::move(stream), lineLength);
}

// Encodes whole lines of source, several per write below. Encoding them in
// one call gives the same text as line by line: a CR LF ends every line when
// the length is a multiple of 4, and no line has one otherwise.
void ZBase64EncoderStream::writeLines(const char *src, quint64 lines)
{
    while (lines > 0) {
        const quint64 batch = qMin(lines, _lineBufferLines);
        // The source length is a multiple of 3, so no padding can appear before the final group
        // that flush writes.
        const qint64 n = zb_encode_base64(_lineBuffer.get(), src, batch * _bufferSize, _lineLength);
        if (n <= 0)
            ZException::raise(NSInternalInconsistencyException,
                              "-[ZBase64EncoderStream writeBytes:length:]: encoded length = %ld", n);
        if (_stream)
            _stream->writeBytes(_lineBuffer.get(), quint64(n));
        src += batch * _bufferSize;
        lines -= batch;
    }
}

void ZBase64EncoderStream::writeBytes(const void *bytes, quint64 length)
{
    const char *src = static_cast<const char *>(bytes);
    // A line begun by an earlier write is completed first, to keep the bytes in order. With 57
    // bytes per line and 50 waiting, a write of 200 uses 7 to fill the line, encodes 3 lines (171)
    // straight from the source and keeps 22.
    if (_bufferCount > 0) {
        const quint64 n = qMin(length, _bufferSize - _bufferCount);
        std::memcpy(_buffer.get() + _bufferCount, src, size_t(n));
        _bufferCount += n;
        src += n;
        length -= n;
        if (_bufferCount < _bufferSize)
            return;
        // Cleared before the write, so a line whose write raises is not sent again later.
        _bufferCount = 0;
        writeLines(_buffer.get(), 1);
    }
    const quint64 lines = length / _bufferSize;
    writeLines(src, lines);
    src += lines * _bufferSize;
    length -= lines * _bufferSize;
    if (length > 0) {
        std::memcpy(_buffer.get(), src, size_t(length));
        // Nothing is waiting at this point, so the count is set rather than added to.
        _bufferCount = length;
    }
}

void ZBase64EncoderStream::flush()
{
    if (_bufferCount > 0) {
        const qint64 n =
            zb_encode_base64(_lineBuffer.get(), _buffer.get(), _bufferCount, _lineLength);
        if (n <= 0)
            ZException::raise(NSInternalInconsistencyException,
                              "-[ZBase64EncoderStream flush]: encoded length = %ld", n);
        // Cleared before the write below, so another flush after a failure does not send the
        // padded group twice.
        _bufferCount = 0;
        if (_stream)
            _stream->writeBytes(_lineBuffer.get(), quint64(n));
    }
    ZFilterStream::flush();
}

void ZBase64EncoderStream::close()
{
    try {
        flush();
    } catch (...) {
        // A ZException from this second attempt is only logged, so that the rethrow below passes
        // on the first error, the one from flush.
        try {
            ZFilterStream::close();
        } catch (const ZException &e) {
            ZLog("-[%@ close]: closing after a failed flush failed too: %@", className(), e.reason());
        }
        throw;
    }
    ZFilterStream::close();
}
