/*
 * Collects the header block of a message line by line and sends it on folded, then lets the body
 * through untouched. writeBytes gathers bytes in _line up to a CR or LF, passLine folds and writes
 * them, and the line end follows as a byte of its own. _line and _previous outlive a call, so a
 * line or a CR LF pair may be split between two writes. A last header line without a line end
 * leaves only through flush, which must therefore follow the last write.
 */
#include "ZSMTP/protocol/ZSMTPHeaderFoldingStream.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZHeaderLineFolding.h"
#include "ZSMTP/protocol/ZSMTPOutputStream.h"

Z_DEFINE_CLASS(ZSMTPHeaderFoldingStream, ZFilterStream, 0) {}

namespace {
// How much of a header name a failure shows.
constexpr qsizetype maxShownNameChars = 80;
} // namespace

namespace zsmtp {

QByteArray foldedHeaderLineForSending(const QByteArray &line)
{
    const qsizetype limit = qsizetype(ZSMTPOutputStream::maxLineOctets);
    const QByteArray folded = zm::foldedHeaderLine(line, limit);
    // Null, not empty, marks a line that cannot be folded.
    if (!folded.isNull()) return folded;
    const qsizetype colon = line.indexOf(':');
    const QByteArray name = colon < 0 ? QByteArray() : line.first(colon).trimmed();
    throw ZException(
        ZSMTPHeaderLineTooLongException,
        zFormat(ZLocalizedString("Protocol",
                                 "The header \"%@\" holds a word longer than %lu octets, "
                                 "so it cannot be folded for sending; the message was not "
                                 "sent"),
                QString::fromLatin1(name.left(maxShownNameChars)), quint64(limit)));
}

} // namespace zsmtp

ZSMTPHeaderFoldingStream::ZSMTPHeaderFoldingStream(std::shared_ptr<ZStream> stream)
    : ZFilterStream(std::move(stream))
{
}

ZSMTPHeaderFoldingStream::~ZSMTPHeaderFoldingStream() = default;

std::shared_ptr<ZSMTPHeaderFoldingStream>
ZSMTPHeaderFoldingStream::streamWithStream(std::shared_ptr<ZStream> stream)
{
    return std::make_shared<ZSMTPHeaderFoldingStream>(std::move(stream));
}

void ZSMTPHeaderFoldingStream::passLine()
{
    // Nothing is held at an empty line or at the LF of a CR LF, and writeBytes calls this for
    // both.
    if (_line.isEmpty()) return;
    // Straight to the stream below: writeData would come back through our
    // own writeBytes.
    const QByteArray folded = zsmtp::foldedHeaderLineForSending(_line);
    ZFilterStream::writeBytes(folded.constData(), quint64(folded.size()));
    _line.clear();
}

void ZSMTPHeaderFoldingStream::writeBytes(const void *bytes, quint64 length)
{
    const char *p = static_cast<const char *>(bytes);
    const char *end = p + length;
    while (p < end && _inHeader) {
        const char c = *p++;
        // For "A: b" CR LF CR LF, the first CR passes the line and its LF counts as the second
        // half. The next CR finds a line start with nothing held, so it ends the header. _previous
        // starts as LF, so a message that opens with an empty line has no header at all.
        const bool atLineStart = _previous == '\n' || _previous == '\r';
        const bool secondHalf = c == '\n' && _previous == '\r';
        _previous = c;
        if (c != '\r' && c != '\n') {
            _line += c;
            continue;
        }
        // An empty line (not the LF of a CR LF) ends the header block.
        if (atLineStart && _line.isEmpty() && !secondHalf) _inHeader = false;
        passLine();
        ZFilterStream::writeBytes(&c, 1);
    }
    // The LF that belongs to the CR of the empty line already goes out here, with the body.
    if (p < end) ZFilterStream::writeBytes(p, quint64(end - p));
}

void ZSMTPHeaderFoldingStream::flush()
{
    // Half a line flushed here is folded without its rest, so a flush belongs at the end of a line
    // or of the message.
    if (_inHeader && !_line.isEmpty()) passLine();
    ZFilterStream::flush();
}
