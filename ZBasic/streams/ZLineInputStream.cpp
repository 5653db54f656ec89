/*
 * Splits the wrapped stream into lines, collecting bytes in a buffer that is kept from call to
 * call. A CR needs one byte of lookahead to recognise CR LF. When that byte belongs to the next
 * line, it goes back through a ZPushbackInputStream that becomes the new wrapped stream.
 */
#include "ZBasic/streams/ZLineInputStream.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/streams/ZPushbackInputStream.h"

const QString ZLineTooLongException = QStringLiteral("ZLineTooLongException");

Z_DEFINE_CLASS(ZLineInputStream, ZFilterStream, 0) {}

ZLineInputStream::ZLineInputStream(std::shared_ptr<ZStream> stream)
    : ZFilterStream(std::move(stream)),
      _lineBuffer(std::make_unique<char[]>(initialLineBufferBytes)),
      _lineBufferSize(initialLineBufferBytes)
{}

ZLineInputStream::~ZLineInputStream() = default;

std::shared_ptr<ZLineInputStream> ZLineInputStream::streamWithStream(std::shared_ptr<ZStream> stream)
{
    return std::make_shared<ZLineInputStream>(std::move(stream));
}

void ZLineInputStream::growLineBuffer(quint64 count)
{
    // Runs when the buffer is full, so count equals its size. With a bound of 200 the buffer goes
    // from 128 to 200 bytes, not 256, and the 201st byte raises.
    if (count >= _maxLineBytes) {
        ZException e(ZLineTooLongException,
                     zFormat("*** -[%@ readLineDataTrimmingNewline:]: line longer than %llu bytes",
                             className(), _maxLineBytes),
                     {{QStringLiteral("MaxLineBytes"), QVariant::fromValue(_maxLineBytes)}});
        throw e;
    }
    const quint64 size = qMin(count * 2, _maxLineBytes);
    auto grown = std::make_unique<char[]>(size_t(size));
    std::memcpy(grown.get(), _lineBuffer.get(), size_t(count));
    _lineBuffer = std::move(grown);
    _lineBufferSize = size;
}

void ZLineInputStream::pushBack(int byte, bool wasPushback)
{
    // The pushback stream takes its own reference to the old _stream before setStream replaces it,
    // so the stream below stays alive.
    if (!wasPushback)
        setStream(std::make_shared<ZPushbackInputStream>(_stream));
    const char c = char(byte);
    static_cast<ZPushbackInputStream *>(_stream.get())->unreadBytes(&c, 0, 1);
}

QByteArray ZLineInputStream::readLineDataTrimmingNewline(bool trim)
{
    if (!_stream)
        return QByteArray();
    // Looked up before any byte is read, and nothing changes _stream until pushBack, whose
    // static_cast relies on this answer.
    const bool wasPushback = dynamic_cast<ZPushbackInputStream *>(_stream.get()) != nullptr;
    int c = _readImp.readByte();
    if (c < 0)
        return QByteArray();

    quint64 count = 0;
    auto store = [&](int byte) {
        if (count == _lineBufferSize)
            growLineBuffer(count);
        _lineBuffer[count++] = char(byte);
    };
    // The buffer pointer is not null, so a count of 0 still gives a non-null array, distinct from
    // the null that marks the end.
    auto line = [&] { return QByteArray(_lineBuffer.get(), qsizetype(count)); };

    for (;;) {
        if (c == '\n') {
            if (!trim)
                store(c);
            return line();
        }
        if (c == '\r') {
            if (!trim)
                store(c);
            const int next = _readImp.readByte();
            if (next < 0)
                return trim && count == 0 ? QByteArray() : line();
            if (next == '\n') {
                if (!trim)
                    store(next);
            } else {
                // For the input "a\rb" the byte here is b: this call returns the line of a, and
                // the next call reads b first.
                pushBack(next, wasPushback);
            }
            return line();
        }
        store(c);
        c = _readImp.readByte();
        if (c < 0)
            return line();
    }
}
