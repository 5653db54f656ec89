/*
 * Decodes uuencoded data along two paths that share the same line decoder and "begin" line
 * splitter. ZUUDecoder holds the whole input and works lazily: a getter runs parsePrefix, and
 * decodedData also runs parse, which continues from the position parsePrefix recorded. Flags make
 * both run once, and later calls answer from the stored results. ZUUDecoderStream pulls lines from
 * the stream below, keeps one decoded line in its buffer and refills it as readBytes drains it. In
 * both, the "begin" line has to be looked for before the first data line. A null QByteArray means
 * "not found" throughout, while an empty one is a real, empty value.
 */
#include "ZMessage/codecs/ZUUDecoder.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZDataExtensions.h"
#include "ZBasic/streams/ZLineInputStream.h"
#include "ZBasic/text/ZStringExtensions.h"
#include "ZMessage/codecs/ZEncodedWords.h"

#include <cstdlib>
#include <cstring>

Z_DEFINE_CLASS(ZUUDecoder, ZObject, 0) {}
Z_DEFINE_CLASS(ZUUDecoderStream, ZFilterStream, 0) {}

namespace {
constexpr char beginWord[] = "begin ";
constexpr quint64 beginWordBytes = 6;
constexpr char endWord[] = "end";
constexpr quint64 endWordBytes = 3;

// Maps a character to its six bits: 'M' (77) gives 45, a space gives 0, and so does '`' (96),
// since 64 & 63 is 0. Characters outside the alphabet are folded into 0 to 63, not rejected.
inline unsigned value(char c)
{
    return unsigned(uchar(c) - 32) & 63;
}

// The mode and file name of a "begin" line: the mode runs from the end of
// "begin " to the next blank, which must not follow it at once; the name is
// the rest. Neither is set without such a blank.
void splitPrefixLine(const QByteArray &line, QByteArray &mode, QByteArray &name)
{
    const qsizetype blank = line.indexOf(' ', qsizetype(beginWordBytes));
    // indexOf gives -1 without a blank, so this one test covers both a missing blank and an empty
    // mode. For "begin 644 a.txt" the blank is at 9, the mode "644" and the name "a.txt".
    if (blank <= qsizetype(beginWordBytes))
        return;
    mode = line.mid(qsizetype(beginWordBytes), blank - qsizetype(beginWordBytes));
    name = line.mid(blank + 1);
    // A blank that ends the line leaves no name bytes. The name must still be non-null, because
    // null tells callers that the line had no name field.
    if (name.isNull())
        name = QByteArray("");
}

// The line that starts at start: where its contents end and where the next
// line starts (after CR, LF or CR LF).
void findLineEnd(const QByteArray &data, quint64 start, quint64 &contentsEnd, quint64 &lineEnd)
{
    const char *p = data.constData();
    const quint64 size = quint64(data.size());
    quint64 i = start;
    while (i < size && p[i] != '\r' && p[i] != '\n')
        ++i;
    // For "a\r\nb" from 0 the contents end at 1 and the next line starts at 3. While start is
    // inside the data, lineEnd is greater than start, so the callers' loops advance even over
    // empty lines.
    contentsEnd = i;
    if (i < size)
        i += (p[i] == '\r' && i + 1 < size && p[i + 1] == '\n') ? 2 : 1;
    lineEnd = i;
}

QString fileNameString(const QByteArray &bytes, const QString &charset)
{
    if (bytes.isNull())
        return QString();
    // With no charset the text decoder reads ISO-2022-JP (repaired) when an
    // ESC is present, the default decoding charset for 8-bit bytes, and ASCII
    // otherwise: the same order a file name needs.
    return zm::stringWithData(bytes, charset);
}

std::optional<quint64> permissions(const QByteArray &mode)
{
    if (mode.isNull())
        return std::nullopt;
    // The digits are octal, so "644" gives 420.
    const qint64 v = zb::pwl_longLongValueWithBase(QString::fromLatin1(mode), 8);
    // The absolute value of the most negative number does not fit a signed one.
    return v < 0 ? quint64(0) - quint64(v) : quint64(v);
}
} // namespace

qint64 z_get_uudecode_dest_length(char c)
{
    return qint64(value(c));
}

qint64 z_uudecode_line(char *dst, const char *line, quint64 length)
{
    if (!line || length == 0)
        return -1;
    const quint64 n = quint64(z_get_uudecode_dest_length(line[0]));
    // Returns before dst is touched, so a line announcing nothing needs no room there.
    if (n == 0)
        return 0;
    // Byte k of a group takes characters k and k + 1 of it, so n bytes need
    // (4n + 2) / 3 characters after the length character.
    if (length <= (8 * n + 4) / 6)
        return -1;
    const char *p = line + 1;
    // Four characters carry three bytes, and each byte joins bits of two neighbouring characters.
    // In "#0V%T" the '#' announces 3 and the rest have the values 16, 54, 5 and 52: 16 << 2 | 54
    // >> 4 is 67, (54 << 4 | 5 >> 2) & 0xff is 97, and (5 << 6 | 52) & 0xff is 116, which spells
    // "Cat".
    for (quint64 i = 0; i < n; ++i) {
        const char *g = p + 4 * (i / 3);
        const unsigned a = value(g[i % 3]);
        const unsigned b = value(g[i % 3 + 1]);
        switch (i % 3) {
        case 0:
            dst[i] = char((a << 2 | b >> 4) & 0xff);
            break;
        case 1:
            dst[i] = char((a << 4 | b >> 2) & 0xff);
            break;
        default:
            dst[i] = char((a << 6 | b) & 0xff);
            break;
        }
    }
    return qint64(n);
}

ZUUDecoder::ZUUDecoder(const QByteArray &data, const QString &mimeCharset)
    : _data(data), _charset(mimeCharset)
{}

ZUUDecoder::~ZUUDecoder() = default;

bool ZUUDecoder::isPrefixLine(const char *line, quint64 length)
{
    // The length test comes first so that memcmp stays inside the line, which is not
    // null-terminated.
    return length > 5 && std::memcmp(line, beginWord, beginWordBytes) == 0;
}

bool ZUUDecoder::isSuffixLine(const char *line, quint64 length)
{
    return length > 2 && std::memcmp(line, endWord, endWordBytes) == 0;
}

void ZUUDecoder::parsePrefix()
{
    if (_parsePrefix)
        return;
    _parsePrefix = true;
    const quint64 size = quint64(_data.size());
    // Stands for "no begin line" until one is found: parse then sees nothing to decode and leaves
    // the decoded data null.
    _dataStartPos = size;
    quint64 start = 0;
    while (start < size) {
        quint64 lineEnd = 0;
        quint64 contentsEnd = 0;
        findLineEnd(_data, start, contentsEnd, lineEnd);
        if (isPrefixLine(_data.constData() + start, contentsEnd - start)) {
            QByteArray name;
            splitPrefixLine(_data.mid(qsizetype(start), qsizetype(contentsEnd - start)),
                            _posixPermissions, name);
            // A "begin" line without a usable mode leaves name and mode null, but the search still
            // ends here and the lines after it are decoded.
            if (!name.isNull()) {
                _fileName = zb::subdataByTrimmingWhitespaceAndNewline(name);
                if (_fileName.isNull())
                    _fileName = QByteArray("");
            }
            _dataStartPos = lineEnd;
            return;
        }
        start = lineEnd;
    }
}

void ZUUDecoder::parse()
{
    if (_parse)
        return;
    _parse = true;
    parsePrefix();
    const quint64 size = quint64(_data.size());
    if (_dataStartPos >= size)
        return;
    // Starts non-null so that a "begin" line followed directly by "end" gives empty data, not
    // null.
    QByteArray decoded("");
    // A length character announces at most 63 bytes, so one decoded line fits whatever the input
    // holds.
    char line[64];
    quint64 start = _dataStartPos;
    while (start < size) {
        quint64 lineEnd = 0;
        quint64 contentsEnd = 0;
        findLineEnd(_data, start, contentsEnd, lineEnd);
        const char *bytes = _data.constData() + start;
        const quint64 length = contentsEnd - start;
        start = lineEnd;
        // Must come before decoding: 'e' read as a length character announces 5 bytes, "end" is
        // too short for them, and the failure would discard the whole result.
        if (isSuffixLine(bytes, length))
            break;
        if (length == 0 || z_get_uudecode_dest_length(bytes[0]) == 0)
            continue;
        const qint64 n = z_uudecode_line(line, bytes, length);
        if (n < 0)
            return;
        decoded.append(line, qsizetype(n));
    }
    // Assigned only after the loop, so a bad line leaves the result null and not partly filled.
    _decodedData = decoded;
}

QString ZUUDecoder::fileName()
{
    parsePrefix();
    return fileNameString(_fileName, _charset);
}

std::optional<quint64> ZUUDecoder::posixPermissions()
{
    parsePrefix();
    return permissions(_posixPermissions);
}

QByteArray ZUUDecoder::decodedData()
{
    parse();
    return _decodedData;
}

ZUUDecoderStream::ZUUDecoderStream(std::shared_ptr<ZStream> stream, const QString &mimeCharset)
    : _charset(mimeCharset)
{
    // readLine and stream cast statically to ZLineInputStream, so any other stream is wrapped
    // here. The flag lets stream() hand back the caller's own stream and not the wrapper.
    if (stream && !dynamic_cast<ZLineInputStream *>(stream.get())) {
        stream = std::make_shared<ZLineInputStream>(std::move(stream));
        _createStream = true;
    }
    setStream(std::move(stream));
}

ZUUDecoderStream::~ZUUDecoderStream() = default;

std::shared_ptr<ZUUDecoderStream> ZUUDecoderStream::streamWithStream(std::shared_ptr<ZStream> stream)
{
    return std::make_shared<ZUUDecoderStream>(std::move(stream));
}

std::shared_ptr<ZUUDecoderStream> ZUUDecoderStream::streamWithStream(std::shared_ptr<ZStream> stream,
                                                                     const QString &mimeCharset)
{
    return std::make_shared<ZUUDecoderStream>(std::move(stream), mimeCharset);
}

std::shared_ptr<ZStream> ZUUDecoderStream::stream() const
{
    if (_createStream && _stream)
        return static_cast<ZLineInputStream *>(_stream.get())->stream();
    return _stream;
}

// The next line without its end; null at the end of the stream. A line past
// the line reader's bound cannot be uuencoded data: it ends the data.
QByteArray ZUUDecoderStream::readLine()
{
    if (!_stream)
        return QByteArray();
    try {
        return static_cast<ZLineInputStream *>(_stream.get())->readLineDataTrimmingNewline(true);
    } catch (const ZException &e) {
        // Other exceptions are errors of the stream below and go on to the caller.
        if (e.name() != ZLineTooLongException)
            throw;
        ZLog("Invalid UUEncode line");
        return QByteArray();
    }
}

// Consumes lines up to and including the "begin" line. Both getters and fillBuffer call it, so
// asking for the name before or after reading data costs no data line.
void ZUUDecoderStream::readPrefix()
{
    if (_parsePrefix)
        return;
    _parsePrefix = true;
    for (;;) {
        const QByteArray line = readLine();
        // readLine gives null at the end of the stream, and isEmpty covers that as well as a blank
        // line.
        if (line.isEmpty())
            return;
        if (line.size() > 5 && line.startsWith(beginWord)) {
            splitPrefixLine(line, _posixPermissions, _fileName);
            return;
        }
    }
}

void ZUUDecoderStream::fillBuffer()
{
    readPrefix();
    // Cleared before the loop: a count still 0 on return is how readBytes learns that the data has
    // ended.
    _bufferCount = 0;
    _bufferIndex = 0;
    while (!_atEnd) {
        const QByteArray line = readLine();
        if (line.isEmpty() ||
            (quint64(line.size()) >= endWordBytes && line.startsWith(endWord))) {
            _atEnd = true;
            return;
        }
        const qint64 announced = z_get_uudecode_dest_length(line.at(0));
        // A length character can announce up to 63 bytes but _buffer holds 45, so this bound must
        // be checked before decoding writes to it.
        if (announced >= 1 && quint64(announced) <= maxLineDataBytes) {
            const qint64 n = z_uudecode_line(_buffer, line.constData(), quint64(line.size()));
            if (n > 0) {
                _bufferCount = quint64(n);
                return;
            }
        }
        ZLog("Invalid UUEncode line");
    }
}

quint64 ZUUDecoderStream::readBytes(void *buffer, quint64 length)
{
    char *out = static_cast<char *>(buffer);
    quint64 total = 0;
    while (total < length) {
        if (_bufferIndex == _bufferCount) {
            fillBuffer();
            if (_bufferCount == 0)
                break;
        }
        // Requests need not match line lengths. With full lines of 45 bytes, a read of 50 copies
        // 45, refills, copies 5 and leaves 40 for the next call.
        const quint64 n = qMin(length - total, _bufferCount - _bufferIndex);
        std::memcpy(out + total, _buffer + _bufferIndex, size_t(n));
        _bufferIndex += n;
        total += n;
    }
    return total;
}

QString ZUUDecoderStream::fileName()
{
    readPrefix();
    return fileNameString(_fileName, _charset);
}

std::optional<quint64> ZUUDecoderStream::posixPermissions()
{
    readPrefix();
    return permissions(_posixPermissions);
}
