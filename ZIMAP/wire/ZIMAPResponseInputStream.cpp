/*
 * Gathers the lines and literals of a server response into one byte array. A line that announces a
 * literal is followed by that many raw bytes and then another line, and the loop goes on until a
 * line announces nothing or the stream ends. The length, line and total bounds are tested before a
 * literal is read, so a refused literal costs no memory. Literals arrive in pieces, between which
 * the delegate may hear of progress.
 */
#include "ZIMAP/wire/ZIMAPResponseInputStream.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/service/ZProtocol.h"

#include <algorithm>

Z_DEFINE_CLASS(ZIMAPResponseInputStream, ZResponseInputStream, 0) {}

namespace {

// The length a line announces: it ends with "{n}" and a two-byte line end.
// False when it does not; n saturates past the largest quint64.
bool announcedLiteral(const QByteArray &line, quint64 &length)
{
    const qsizetype n = line.size();
    // The shortest announcement, "{0}" with CR LF, has five bytes. The brace must stand third from
    // the end, so "{5}" before a bare LF does not count.
    if (n < 5 || line[n - 3] != '}')
        return false;
    qsizetype open = n - 4;
    while (open >= 0 && line[open] >= '0' && line[open] <= '9')
        --open;
    // Refuses digits without an opening brace, and "{}", where the backward scan did not move.
    if (open < 0 || line[open] != '{' || open == n - 4)
        return false;
    quint64 value = 0;
    for (qsizetype i = open + 1; i < n - 3; ++i) {
        const quint64 digit = quint64(line[i] - '0');
        // Saturating keeps an absurd length huge, so the caller's bound catches it; wrapped
        // around, it could pass as a small one.
        value = value > (~quint64(0) - digit) / 10 ? ~quint64(0) : value * 10 + digit;
    }
    length = value;
    return true;
}

} // namespace

ZIMAPResponseInputStream::ZIMAPResponseInputStream(std::shared_ptr<ZStream> stream)
    : ZResponseInputStream(std::move(stream)), _maxResponseBytes(quint64(ZMaxReplyBytes))
{}

ZIMAPResponseInputStream::~ZIMAPResponseInputStream() = default;

void ZIMAPResponseInputStream::setDelegate(const std::shared_ptr<ZObject> &delegate)
{
    // The casts are done once here, not at each literal. Only weak references are kept, so the
    // flags can stay true after the delegate is gone, and each call locks its reference first.
    _delegate = delegate;
    auto willBegin = std::dynamic_pointer_cast<ZIMAPLiteralWillBeginDelegate>(delegate);
    auto progress = std::dynamic_pointer_cast<ZIMAPLiteralProgressDelegate>(delegate);
    auto didFinish = std::dynamic_pointer_cast<ZIMAPLiteralDidFinishDelegate>(delegate);
    _delRespondsToWillBegin = willBegin != nullptr;
    _delRespondsToProgress = progress != nullptr;
    _delRespondsToDidFinish = didFinish != nullptr;
    _willBegin = willBegin;
    _progress = progress;
    _didFinish = didFinish;
}

void ZIMAPResponseInputStream::raiseTooLong(const char *format, quint64 value, quint64 bound,
                                            const QString &boundKey) const
{
    throw ZException(ZLineTooLongException, zFormat(format, className(), value, bound),
                     {{boundKey, QVariant::fromValue(bound)}});
}

QByteArray ZIMAPResponseInputStream::readResponseData()
{
    QByteArray line = readLineDataTrimmingNewline(false);
    quint64 length = 0;
    // A line that announces nothing is a whole response and is returned without being copied into
    // another buffer.
    if (line.isNull() || !announcedLiteral(line, length))
        return line;

    QByteArray response;
    quint64 lineBytes = 0;
    for (;;) {
        // Adds up the lines across all turns of the loop, so many short lines with literals
        // between them meet the same bound as one long line.
        lineBytes += quint64(line.size());
        if (lineBytes > maxLineBytes())
            raiseTooLong("*** -[%@ readResponseData]: response lines of %llu bytes, more than %llu",
                         lineBytes, maxLineBytes(), QStringLiteral("MaxLineBytes"));
        if (length > ZMaxLiteralBytes)
            raiseTooLong("*** -[%@ readResponseData]: a literal of %llu bytes, more than %llu", length,
                         ZMaxLiteralBytes, QStringLiteral("MaxLiteralBytes"));
        // The literal bound is tested first, so length is already limited when it enters this sum.
        const quint64 total = quint64(response.size()) + quint64(line.size()) + length;
        if (total > _maxResponseBytes)
            raiseTooLong("*** -[%@ readResponseData]: a response of %llu bytes, more than %llu", total,
                         _maxResponseBytes, QStringLiteral("MaxResponseBytes"));
        // Reserves for the first piece only: a 40-byte line announcing 10000000 bytes reserves
        // 65576. The response is null only on the first turn.
        if (response.isNull())
            response.reserve(qsizetype(quint64(line.size()) + std::min(length, firstLiteralPieceBytes)));
        response += line;
        // Fewer bytes than announced means the stream ended inside the literal, so no further line
        // is looked for.
        if (readLiteral(response, length) < length)
            return response;
        line = readLineDataTrimmingNewline(false);
        if (line.isNull())
            return response;
        length = 0;
        if (!announcedLiteral(line, length)) {
            // The closing line never reaches the top of the loop, so it is counted here.
            lineBytes += quint64(line.size());
            if (lineBytes > maxLineBytes())
                raiseTooLong("*** -[%@ readResponseData]: response lines of %llu bytes, more than %llu",
                             lineBytes, maxLineBytes(), QStringLiteral("MaxLineBytes"));
            response += line;
            return response;
        }
    }
}

quint64 ZIMAPResponseInputStream::readPiece(QByteArray &response, quint64 length)
{
    const qsizetype start = response.size();
    // Makes room for the whole piece so the stream can write straight into the response; the part
    // that was not filled is cut off after the loop.
    response.resize(start + qsizetype(length));
    quint64 got = 0;
    // One read may deliver less than asked for, so reading goes on until the piece is full or a
    // read returns 0.
    while (got < length) {
        const quint64 r = _stream ? _readImp(response.data() + start + got, length - got) : 0;
        if (r == 0)
            break;
        got += r;
    }
    response.resize(start + qsizetype(got));
    return got;
}

quint64 ZIMAPResponseInputStream::readLiteral(QByteArray &response, quint64 length)
{
    if (_delRespondsToWillBegin)
        if (auto d = _willBegin.lock())
            d->streamWillBeginReadingLiteralOfLength(*this, length);

    const bool stepped = _delRespondsToProgress && _monitorIncrements != 0;
    // An increment of 100 reads chunks of 2048 bytes, and one of 100000 reads chunks of 32768.
    const quint64 chunk = std::clamp(_monitorIncrements, minProgressChunkBytes, maxProgressChunkBytes);
    quint64 read = 0;
    quint64 counter = 0;
    while (read < length) {
        // Without progress reports the pieces are 64 KB, 64 KB, 128 KB, 256 KB, 512 KB and then 1
        // MB, so no piece after the first is larger than what has already arrived.
        const quint64 piece = stepped ? chunk : std::clamp(read, firstLiteralPieceBytes, literalPieceBytes);
        const quint64 want = std::min(piece, length - read);
        const quint64 got = readPiece(response, want);
        read += got;
        if (got < want)
            break;
        if (stepped && read < length) {
            counter += got;
            // Reports fall on chunk ends: with an increment of 100000 the first comes after four
            // chunks, at 131072 bytes. The surplus is dropped, not carried into the next step.
            if (counter >= _monitorIncrements) {
                counter = 0;
                if (auto d = _progress.lock())
                    d->streamDidReadLiteralOfLength(*this, read, length - read);
            }
        }
    }

    // Also reached when the literal was cut short, so a delegate told of the beginning hears of
    // the end too.
    if (_delRespondsToDidFinish)
        if (auto d = _didFinish.lock())
            d->streamDidFinishReadingLiteralOfLength(*this, read);
    return read;
}
