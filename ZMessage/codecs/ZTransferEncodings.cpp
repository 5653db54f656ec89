/*
 * Picks a transfer encoding for a body and maps encoding names to coders, for whole buffers and
 * for streams. The four coding functions work alike: a name that leaves bytes alone gives back the
 * input itself, a known coding goes to its coder, and what is left ends in raiseUnsupported.
 * Decoding takes more names than encoding, namely "8bits" and the two uuencode names. Base64
 * decoding filters its input through one table of accepted bytes in both forms, in
 * decodedBase64Body for buffers and in a filter stream placed under the decoder for streams.
 */
#include "ZMessage/codecs/ZTransferEncodings.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/text/ZStringEncoding.h"
#include "ZBasic/files/ZDataExtensions.h"
#include "ZBasic/streams/ZBase64.h"
#include "ZBasic/streams/ZBase64Streams.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZHeaderParser.h"
#include "ZMessage/codecs/ZQPStreams.h"
#include "ZMessage/codecs/ZUUDecoder.h"

const QString ZMime7BitEncoding = QStringLiteral("7bit");
const QString ZMime8BitEncoding = QStringLiteral("8bit");
const QString ZMimeBinaryEncoding = QStringLiteral("binary");
const QString ZMimeQPEncoding = QStringLiteral("quoted-printable");
const QString ZMimeBase64Encoding = QStringLiteral("base64");
const QString ZMimeUUEncodeEncoding = QStringLiteral("uuencode");
const QString ZMimeXUUEncodeEncoding = QStringLiteral("x-uuencode");

const qint64 ZQPLineMaxLen = 76;

namespace zm {
namespace {

// Accepted as a name for decoding only; the encoding functions raise for it.
const QString k8BitsEncoding = QStringLiteral("8bits");

bool is(const QString &name, const QString &encoding)
{
    return name.compare(encoding, Qt::CaseInsensitive) == 0;
}

bool isUUEncode(const QString &name)
{
    return is(name, ZMimeUUEncodeEncoding) || is(name, ZMimeXUUEncodeEncoding);
}

// The coding functions end with this call instead of a return statement, so it must never come
// back to them.
[[noreturn]] void raiseUnsupported(const QString &name)
{
    ZException::raise(ZUnsupportedEncodingException, "'%@' encoding not supported", name);
}

bool startsWithByteOrderMark(const QByteArray &data)
{
    // The four-byte marks contain NUL bytes, so their length is given explicitly. As a plain C
    // string the first would end at once, and an empty prefix matches any data.
    return data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF") ||
           data.startsWith(QByteArray("\x00\x00\xFE\xFF", 4)) ||
           data.startsWith(QByteArray("\xFF\xFE\x00\x00", 4));
}

bool hasFromLine(const QByteArray &data)
{
    if (data.startsWith("From "))
        return true;
    // A match at 0 was handled above, so at - 1 is a valid index here, and -1 for no match ends
    // the loop. In "x\nFrom a" the match at 2 follows a line feed and counts; in "x From a" it
    // follows a blank, and the search goes on from 3.
    for (qsizetype at = data.indexOf("From "); at > 0; at = data.indexOf("From ", at + 1)) {
        if (data.at(at - 1) == '\r' || data.at(at - 1) == '\n')
            return true;
    }
    return false;
}

// The bytes a Base64 body decoder looks at: the alphabet, the pad and line
// ends. RFC 2045 has decoders ignore every other character; mailers leave
// blanks, and damage leaves anything, inside lines.
constexpr std::array<bool, 256> makeBase64BodyBytes()
{
    std::array<bool, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] = true;
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] = true;
    for (int c = '0'; c <= '9'; ++c)
        t[c] = true;
    for (unsigned char c : {'+', '/', '=', '\r', '\n'})
        t[c] = true;
    return t;
}
constexpr std::array<bool, 256> kBase64BodyBytes = makeBase64BodyBytes();

bool isBase64BodyByte(char c)
{
    // The cast keeps the index within 0 to 255. Where char is signed, a byte such as 0xE9 would
    // otherwise index before the table.
    return kBase64BodyBytes[static_cast<unsigned char>(c)];
}

void logIgnoredBase64Characters()
{
    ZLog("Characters outside the Base64 alphabet were ignored");
}

// The body's Base64: a body of nothing but the alphabet, pads and line ends
// goes to the decoder as it is; any other byte is dropped first (which is
// what the decoder does with the line-break blanks and stray bytes it
// already accepts, so such bodies decode as before).
QByteArray decodedBase64Body(const QByteArray &data)
{
    const qsizetype firstOther =
        std::find_if_not(data.cbegin(), data.cend(), isBase64BodyByte) - data.cbegin();
    if (firstOther == data.size())
        return zb::initWithBase64Data(data, ZBase64UnpaddedTail::Keep);
    // The clean start is copied whole and only the rest is tested byte by byte. "QU JD" has its
    // first other byte at 2, so "QU" is kept, "JD" is appended, and "QUJD" decodes to "ABC".
    QByteArray kept = data.left(firstOther);
    std::copy_if(data.cbegin() + firstOther, data.cend(), std::back_inserter(kept), isBase64BodyByte);
    // With only line ends left, or nothing, the result is null and no line is logged. A pad counts
    // as content and still goes to the decoder.
    if (std::none_of(kept.cbegin(), kept.cend(), [](char c) { return c != '\r' && c != '\n'; }))
        return QByteArray();
    logIgnoredBase64Characters();
    return zb::initWithBase64Data(kept, ZBase64UnpaddedTail::Keep);
}

// Hands the Base64 decoder below it only what decodedBase64Body keeps.
class ZBase64BodyFilterStream final : public ZFilterStream {
public:
    using ZFilterStream::ZFilterStream;
    quint64 readBytes(void *buffer, quint64 length) override
    {
        return readThroughWindow(buffer, length, [this] { return refill(); });
    }

private:
    // Sets the window between _readNext and _readEnd to the next filtered bytes. It loops because
    // a whole chunk may consist of ignored bytes; an empty window must not be reported as success.
    // False therefore means that the source gave no more bytes.
    bool refill()
    {
        for (;;) {
            const quint64 got = _readImp(m_chunk.data(), m_chunk.size());
            if (got == 0)
                return false;
            char *const begin = m_chunk.data();
            // The kept bytes move to the front of the chunk, in order, and end marks where they
            // stop. What lies behind it is leftover and must not be read.
            char *const end = std::remove_if(begin, begin + got, [](char c) { return !isBase64BodyByte(c); });
            if (end != begin + got && !m_logged) {
                logIgnoredBase64Characters();
                m_logged = true;
            }
            if (end != begin) {
                _readNext = begin;
                _readEnd = end;
                return true;
            }
        }
    }

    // The read window points into this buffer, so its content must stay untouched until the next
    // refill.
    std::array<char, 4096> m_chunk{};
    // Limits the log to one line per stream, however many chunks hold ignored bytes.
    bool m_logged = false;
};

} // namespace

// The result refers to one of the global constants, so it stays valid after the call.
const QString &preferredMimeEncodingAsText(const QByteArray &data, bool text, bool attachment)
{
    qint64 eightBit = 0;
    for (char c : data)
        eightBit += (static_cast<unsigned char>(c) & 0x80) ? 1 : 0;
    const qint64 all = data.size();
    const qint64 sevenBit = all - eightBit;
    if (!text)
        return eightBit == 0 ? ZMimeQPEncoding : ZMimeBase64Encoding;
    // This case must come before the ratio test: empty text would pass that test as 0 <= 0 and
    // become base64, whereas here it is 7bit unless it is an attachment.
    if (eightBit == 0) {
        if (attachment || hasFromLine(data))
            return ZMimeQPEncoding;
        return ZMime7BitEncoding;
    }
    // Whole-number form of "at least a third is 8-bit". Of 9 bytes, 3 with the high bit give 18 <=
    // 18 and base64; 2 give 21 > 18 and, without a byte-order mark, quoted-printable.
    if (3 * sevenBit <= 2 * all || startsWithByteOrderMark(data))
        return ZMimeBase64Encoding;
    return ZMimeQPEncoding;
}

QByteArray encodedDataWithMimeEncoding(const QByteArray &data, const QString &name)
{
    // Empty data returns before the name is judged, so even an unsupported name does not raise for
    // it. The stream functions have no data to look at and raise on the name alone.
    if (name.isEmpty() || data.isEmpty() || is(name, ZMime7BitEncoding) ||
        is(name, ZMime8BitEncoding) || is(name, ZMimeBinaryEncoding))
        return data;
    if (is(name, ZMimeQPEncoding))
        return dataByEncodingQuotedPrintableEscapingFromLine(data, ZQPFromLines::Escape);
    if (is(name, ZMimeBase64Encoding))
        return zb::base64Data(data);
    raiseUnsupported(name);
}

QByteArray decodedDataWithMimeEncoding(const QByteArray &data, const QString &name)
{
    if (name.isEmpty() || data.isEmpty() || is(name, ZMime7BitEncoding) ||
        is(name, ZMime8BitEncoding) || is(name, k8BitsEncoding) || is(name, ZMimeBinaryEncoding))
        return data;
    if (is(name, ZMimeQPEncoding))
        return dataByDecodingQuotedPrintable(data);
    if (is(name, ZMimeBase64Encoding))
        return decodedBase64Body(data);
    if (isUUEncode(name))
        return ZUUDecoder(data).decodedData();
    raiseUnsupported(name);
}

QByteArray dataByEncodingQuotedPrintableEscapingFromLine(const QByteArray &data,
                                                         ZQPFromLines fromLines)
{
    if (data.isEmpty())
        return QByteArray();
    const quint64 n = quint64(data.size());
    // Read once and used for both the room and the encoding. If the two used different lengths,
    // the room might not cover the soft breaks written.
    const quint64 lineLength = defaultQPLineLength();
    const quint64 room = encodedQuotedPrintableRoom(n, lineLength);
    // One byte more than the room, for the NUL the encoder adds. The buffer may start
    // uninitialized because truncate below cuts off whatever was not written.
    QByteArray out(qsizetype(room + 1), Qt::Uninitialized);
    const qint64 length = encodeQuotedPrintable(out.data(), data.constData(), n, lineLength, fromLines);
    if (length < 0 || quint64(length) > room)
        ZException::raise(
            NSInternalInconsistencyException, "%@: encoded length = %@",
            "-[NSData(ZMessage) dataByEncodingQuotedPrintableEscapingFromLine:]", length);
    out.truncate(qsizetype(length));
    return out;
}

QByteArray dataByDecodingQuotedPrintable(const QByteArray &data)
{
    if (data.isEmpty())
        return QByteArray();
    const quint64 n = quint64(data.size());
    // Decoding never lengthens the data, since an escape of three characters becomes one byte and
    // soft breaks vanish. The input length plus the NUL is therefore enough.
    QByteArray out(qsizetype(n + 1), Qt::Uninitialized);
    const qint64 length = z_decode_quoted_printable(out.data(), data.constData(), n);
    if (length < 0 || quint64(length) > n)
        ZException::raise(NSInternalInconsistencyException, "%@: decoded length = %@",
                          "-[NSData(ZMessage) dataByDecodingQuotedPrintable]", length);
    out.truncate(qsizetype(length));
    return out;
}

std::shared_ptr<ZStream> decodedStreamWithEncoding(std::shared_ptr<ZStream> stream,
                                                   const QString &name)
{
    if (name.isEmpty() || is(name, ZMime7BitEncoding) || is(name, ZMime8BitEncoding) ||
        is(name, k8BitsEncoding) || is(name, ZMimeBinaryEncoding))
        return stream;
    if (is(name, ZMimeQPEncoding))
        return ZQPDecoderStream::streamWithStream(std::move(stream));
    // Reads pass from the decoder through the filter to the source. Each wrapper is handed shared
    // ownership of the stream below it, so the caller need only keep the one returned.
    if (is(name, ZMimeBase64Encoding))
        return ZBase64DecoderStream::streamWithStream(
            std::make_shared<ZBase64BodyFilterStream>(std::move(stream)), ZBase64UnpaddedTail::Keep);
    if (isUUEncode(name))
        return ZUUDecoderStream::streamWithStream(std::move(stream));
    raiseUnsupported(name);
}

std::shared_ptr<ZStream> encodedStreamWithEncoding(std::shared_ptr<ZStream> stream,
                                                   const QString &name)
{
    if (name.isEmpty() || is(name, ZMime7BitEncoding) || is(name, ZMime8BitEncoding) ||
        is(name, ZMimeBinaryEncoding))
        return stream;
    if (is(name, ZMimeQPEncoding))
        return ZQPEncoderStream::streamWithStream(std::move(stream));
    if (is(name, ZMimeBase64Encoding))
        return ZBase64EncoderStream::streamWithStream(std::move(stream));
    raiseUnsupported(name);
}

QString transferEncodingFromValue(const QByteArray &value)
{
    if (value.isNull())
        return QString();
    const QByteArray trimmed = zb::subdataByTrimmingWhitespace(value);
    const QString text = zStringFromBytes(trimmed, NSASCIIStringEncoding);
    // A known name is returned in the spelling of the value, so "Base64" stays "Base64"; users of
    // the result must compare without regard to case, as is does.
    for (const QString *known : {&ZMime7BitEncoding, &ZMime8BitEncoding, &ZMimeBinaryEncoding,
                                 &ZMimeQPEncoding, &ZMimeBase64Encoding, &ZMimeUUEncodeEncoding,
                                 &ZMimeXUUEncodeEncoding}) {
        if (!text.isNull() && is(text, *known))
            return text;
    }
    // The MIME tspecials: "base64 (comment)" and "7bit; x=y" name their atom.
    ZHeaderParser parser(trimmed, ZHeaderParser::Delimiters::MIME);
    // Tokens before the first atom are skipped. The atom is not checked against the known names,
    // so an unknown one is returned here and raises only when a coding function is given it.
    for (auto token = parser.next(); token->type() != ZToken::End; token = parser.next()) {
        if (token->type() == ZToken::Atom)
            return zStringFromBytes(token->value(), NSASCIIStringEncoding);
    }
    // The coding functions treat a null name like an empty one and pass the body through
    // unchanged.
    return QString();
}

bool isSameTransferEncoding(const QString &a, const QString &b)
{
    const auto leavesBytes = [](const QString &name) {
        return name.isEmpty() || is(name, ZMime7BitEncoding) || is(name, ZMime8BitEncoding) ||
               is(name, ZMimeBinaryEncoding);
    };
    // If either name leaves the bytes alone, both must: null and "binary" are the same, "7bit" and
    // "base64" are not. Other names must match, so "uuencode" and "x-uuencode" count as different
    // although one decoder reads both.
    if (leavesBytes(a) || leavesBytes(b))
        return leavesBytes(a) && leavesBytes(b);
    return is(a, b);
}

} // namespace zm
