/*
 * Quotes and unquotes header values, folds and unfolds them, and converts bytes to and from the Q
 * form of encoded words. Quoting looks first for bytes that need a backslash, and only without
 * them asks needsQuotingWithSpecials whether bare quotes are enough. Folding puts its breaks in
 * front of blanks that are already there; the one exception is a first line with no room, where a
 * space is added. The two Q encoders for text and for words share one loop and differ just in the
 * specials they pass to it.
 */
#include "ZMessage/codecs/ZHeaderDataExtensions.h"

#include <cstring>

// These constants are visible to other sources only because the included header declares them
// extern; a const at namespace scope is otherwise local to its source file.
const qint64 ZEncodedWordMaxLen = 75;
const qint64 ZMimeHeaderLineMaxLen = 76;
const qint64 ZEncodedLineMaxLen = 998;

namespace zm {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "=", "?" and "_" are absent because the Q encoder escapes them whatever specials it is given.
const char kWordSpecials[] = "\"#$%&'(),.:;<>@[\\]^`{|}~";

} // namespace

bool needsQuotingWithSpecials(const QByteArray &data, const char *specials)
{
    for (char c : data) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x21 || b > 0x7E || c == '"' || c == '\\')
            return true;
        // A NUL byte has already returned above; strchr would otherwise match it with the
        // terminator of specials.
        if (specials && std::strchr(specials, c))
            return true;
    }
    return false;
}

QByteArray dataByQuotingWithSpecials(const QByteArray &data, const char *specials)
{
    bool escapes = false;
    for (char c : data) {
        if (c == '"' || c == '\\' || c == '\r' || c == '\n') {
            escapes = true;
            break;
        }
    }
    if (escapes) {
        QByteArray out;
        out.reserve(data.size() * 2 + 2);
        out += '"';
        const qsizetype n = data.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char c = data.at(i);
            // Only the CR LF is written here and the blank is copied by the next round. A CR LF at
            // the very end, or before a non-blank, is no fold, so both of its bytes get a
            // backslash.
            if (c == '\r' && i + 2 < n && data.at(i + 1) == '\n' && isBlank(data.at(i + 2))) {
                out += "\r\n";
                ++i;
                continue;
            }
            if (c == '"' || c == '\\' || c == '\r' || c == '\n')
                out += '\\';
            out += c;
        }
        out += '"';
        return out;
    }
    if (needsQuotingWithSpecials(data, specials))
        return '"' + data + '"';
    return data;
}

QByteArray dataByUnquoting(const QByteArray &data)
{
    const qsizetype n = data.size();
    // The length test keeps a lone double quote from counting as both the opening and the closing
    // one.
    if (n < 2 || data.front() != '"' || data.back() != '"')
        return data;
    const QByteArray inside = data.mid(1, n - 2);
    if (!inside.contains('\\'))
        return inside;
    QByteArray out;
    out.reserve(inside.size());
    for (qsizetype i = 0; i < inside.size(); ++i) {
        if (inside.at(i) == '\\') {
            // The byte after a backslash is taken without a further look, so two backslashes give
            // one. A backslash with nothing after it is dropped.
            if (++i < inside.size())
                out += inside.at(i);
        } else {
            out += inside.at(i);
        }
    }
    return out;
}

QByteArray foldedDataWithUsedLength(const QByteArray &data, quint64 usedLength)
{
    const qint64 maxLine = ZMimeHeaderLineMaxLen;
    // Testing the unsigned value first keeps a huge usedLength from turning negative in the cast
    // below, and leaves the first line at least one byte of room.
    if (usedLength > quint64(maxLine - 1))
        return data;
    if (data.isEmpty())
        return QByteArray("");
    const char *lineBreak = data.contains("\r\n") ? "\r\n"
                            : data.contains('\n') ? "\n"
                            : data.contains('\r') ? "\r"
                                                  : "\r\n";
    const char *bytes = data.constData();
    const qint64 n = data.size();
    QByteArray out;
    out.reserve(n + n / 32 + 8);
    qint64 lineStart = 0;
    bool firstLine = true;
    while (lineStart < n) {
        // The line's content ends at contentEnd; its terminator runs to lineEnd.
        qint64 contentEnd = lineStart;
        while (contentEnd < n && bytes[contentEnd] != '\r' && bytes[contentEnd] != '\n')
            ++contentEnd;
        qint64 lineEnd = contentEnd;
        if (lineEnd < n)
            lineEnd += (bytes[lineEnd] == '\r' && lineEnd + 1 < n && bytes[lineEnd + 1] == '\n') ? 2 : 1;

        // Room counts content bytes without the line break. With 9 bytes taken by "Subject: ", the
        // first line has 76 - 9 = 67 left.
        qint64 room = firstLine ? maxLine - qint64(usedLength) : maxLine;
        qint64 segment = lineStart;
        while (contentEnd - segment > room) {
            qint64 blank = -1;
            // The search may start at segment + room itself, since the blank found there moves to
            // the next line. It stops short of segment, because after a break that byte is the
            // blank just moved down, and choosing it again would make no progress.
            for (qint64 k = segment + room; k > segment; --k) {
                if (isBlank(bytes[k])) {
                    blank = k;
                    break;
                }
            }
            if (blank >= 0) {
                out.append(bytes + segment, blank - segment);
                out += lineBreak;
                segment = blank;
                room = maxLine;
                continue;
            }
            // This can happen only once, since out is no longer empty afterwards. The added space
            // takes one column, hence 75 for the retry of the same segment.
            if (firstLine && segment == 0 && out.isEmpty()) {
                // Nothing fits after the header name: start on a continuation line.
                out += lineBreak;
                out += ' ';
                room = maxLine - 1;
                continue;
            }
            // No blank within reach: break at the next run of blanks that is
            // followed by more text on this line, else leave the line long. A
            // continuation line of blanks alone would not be a header line.
            qint64 runStart = segment + room;
            while (runStart < contentEnd && !isBlank(bytes[runStart]))
                ++runStart;
            qint64 runEnd = runStart;
            while (runEnd < contentEnd && isBlank(bytes[runEnd]))
                ++runEnd;
            if (runStart >= contentEnd || runEnd >= contentEnd)
                break;
            // Breaking before the last blank of the run leaves the others at the end of this line,
            // and the next line starts with one blank followed by text. runEnd - 1 lies beyond
            // segment, so the loop moves on.
            out.append(bytes + segment, runEnd - 1 - segment);
            out += lineBreak;
            segment = runEnd - 1;
            room = maxLine;
        }
        out.append(bytes + segment, lineEnd - segment);
        lineStart = lineEnd;
        firstLine = false;
    }
    return out;
}

QByteArray unfoldedData(const QByteArray &data)
{
    if (!data.contains('\r') && !data.contains('\n'))
        return data;
    QByteArray out;
    out.reserve(data.size());
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n;) {
        const char c = data.at(i);
        if (c != '\r' && c != '\n') {
            out += c;
            ++i;
            continue;
        }
        // Blanks in front of the break were already copied and stay: "a", CR LF, tab, "b" gives "a
        // b", but with a space before the CR LF the result has two spaces.
        out += ' ';
        while (i < n && (data.at(i) == '\r' || data.at(i) == '\n' || isBlank(data.at(i))))
            ++i;
    }
    return out;
}

QByteArray dataByEncodingQuotedPrintableHeaderWithSpecials(const QByteArray &data,
                                                           const QString &specials)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(data.size() * 3);
    for (char c : data) {
        const unsigned char b = static_cast<unsigned char>(c);
        // A literal "=", "?" or "_" would be read back as an escape, a delimiter or a space, so
        // "a_b c" becomes "a=5Fb_c".
        const bool literal = b > 0x20 && b < 0x7F && c != '=' && c != '?' && c != '_' &&
                             !specials.contains(QLatin1Char(c));
        if (literal) {
            out += c;
        } else if (c == ' ') {
            out += '_';
        } else {
            out += '=';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
    }
    return out;
}

QByteArray dataByEncodingQuotedPrintableHeaderText(const QByteArray &data)
{
    return dataByEncodingQuotedPrintableHeaderWithSpecials(data, QString());
}

QByteArray dataByEncodingQuotedPrintableHeaderWord(const QByteArray &data)
{
    static const QString specials = QString::fromLatin1(kWordSpecials);
    return dataByEncodingQuotedPrintableHeaderWithSpecials(data, specials);
}

QByteArray dataByDecodingQuotedPrintableHeader(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size());
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = data.at(i);
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < n && hexValue(data.at(i + 1)) >= 0 &&
                   hexValue(data.at(i + 2)) >= 0) {
            // The decoded byte goes straight to the output and is not examined again, so "=5F"
            // gives 5 * 16 + 15 = 95, a real underscore and not a space.
            out += char(hexValue(data.at(i + 1)) * 16 + hexValue(data.at(i + 2)));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace zm
