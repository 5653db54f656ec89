/*
 * Moves URL text between raw, percent-escaped and readable forms, and converts the host names
 * inside it between ASCII and Unicode. Typed text is trimmed, gets its hosts mapped, is escaped
 * byte by byte and then parsed; display goes the other way, from a URL's bytes through partial
 * unescaping to hosts in Unicode. Mapping takes two steps: the collectors list candidate ranges,
 * then mapHostNames replaces them from last to first. Null results are kept apart from empty ones,
 * since null stands for absent or failed.
 */
#include "ZBasic/text/ZURLExtensions.h"

#include "ZBasic/text/ZIDNExtensions.h"
#include "Platform/core/ZRange.h"

#include <QList>
#include <cstring>

namespace zb {
namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

bool isHex(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that isHex accepts; anything else would fall through to the last line and
// give a meaningless number. Callers test with isEscapeAt first.
int hexValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// The high half of the byte comes first, in capitals: 0xE9 becomes "%E9".
void appendEscape(QByteArray &out, unsigned char byte)
{
    out.append('%');
    out.append(hexDigits[byte >> 4]);
    out.append(hexDigits[byte & 0xF]);
}

bool isAsciiDigitOrLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool needsNoEncoding(unsigned char c)
{
    return isAsciiDigitOrLetter(c) || std::strchr("!#$&'()*+,-./:;=?@_~", c) != nullptr;
}

bool isHexByte(char c) { return isHex(static_cast<unsigned char>(c)); }

// A "%" with two hexadecimal digits starts at i.
bool isEscapeAt(const QByteArray &bytes, qsizetype i)
{
    // The bound is tested before the digits are read, so a "%4" that ends the data is no escape
    // and nothing past the end is touched.
    return bytes.at(i) == '%' && i + 2 < bytes.size() && isHexByte(bytes.at(i + 1)) &&
           isHexByte(bytes.at(i + 2));
}

bool isEscapeAt(const QString &s, qsizetype i)
{
    return s.at(i) == QLatin1Char('%') && i + 2 < s.size() && isHex(s.at(i + 1).unicode()) &&
           isHex(s.at(i + 2).unicode());
}

bool isSchemeCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x80 && (isAsciiDigitOrLetter(static_cast<unsigned char>(u)) || u == '+' ||
                        u == '-' || u == '.');
}

qsizetype indexOfAny(const QString &s, qsizetype from, const char *set)
{
    for (qsizetype i = from; i < s.size(); ++i) {
        const char16_t u = s.at(i).unicode();
        // Without u < 0x80 the cast would turn U+0140 into "@"; without u != 0 a NUL would match,
        // because strchr also finds the terminator of the set.
        if (u < 0x80 && u != 0 && std::strchr(set, char(u)))
            return i;
    }
    return -1;
}

bool hasNonAscii(QStringView s)
{
    for (QChar c : s)
        if (c.unicode() > 0x7F)
            return true;
    return false;
}

void collect(QList<ZRange> &ranges, const QString &s, qsizetype start, qsizetype end,
             ZHostNameForm form)
{
    const QStringView host = QStringView(s).mid(start, end - start);
    // Lists a host only when there is something to convert: non-ASCII characters on the way to
    // ASCII, or an "xn--" label on the way to Unicode.
    const bool keep = form == ZHostNameForm::ASCII
                          ? hasNonAscii(host)
                          : host.contains(QLatin1String("xn--"), Qt::CaseInsensitive);
    if (keep)
        ranges.append(ZRange(start, end - start));
}

// Scans for "@" and takes what follows, up to ">", "," or "?", as a host. A "?" outside quotes
// ends the scan, so the header fields after the addresses are left alone.
void collectMailtoHosts(QList<ZRange> &ranges, const QString &s, ZHostNameForm form)
{
    qsizetype pos = 0;
    while (pos < s.size()) {
        const qsizetype i = indexOfAny(s, pos, "\"@?");
        if (i < 0 || s.at(i) == QLatin1Char('?'))
            return;
        // An "@" inside a quoted local part is not a separator, so the whole quoted string is
        // skipped. A backslash takes the next character with it, which keeps an escaped quote from
        // ending the string; an unclosed quote ends the scan.
        if (s.at(i) == QLatin1Char('"')) {
            qsizetype j = i + 1;
            while (j < s.size() && s.at(j) != QLatin1Char('"'))
                j += s.at(j) == QLatin1Char('\\') ? 2 : 1;
            if (j >= s.size())
                return;
            pos = j + 1;
            continue;
        }
        const qsizetype hostStart = i + 1;
        const qsizetype hostEnd = indexOfAny(s, hostStart, ">,?");
        collect(ranges, s, hostStart, hostEnd < 0 ? s.size() : hostEnd, form);
        // With no delimiter left, the scan resumes at the host itself, so a further "@" in it is
        // collected as well.
        pos = hostEnd < 0 ? hostStart : hostEnd;
    }
}

void collectURLHost(QList<ZRange> &ranges, const QString &s, ZHostNameForm form)
{
    const qsizetype sep = s.indexOf(QLatin1String("://"));
    if (sep < 0)
        return;
    for (qsizetype i = 0; i < sep; ++i)
        if (!isSchemeCharacter(s.at(i)))
            return;
    qsizetype start = sep + 3;
    qsizetype end = indexOfAny(s, start, ":/?#");
    if (end < 0)
        end = s.size();
    const qsizetype at = s.indexOf(QLatin1Char('@'), start);
    if (at >= 0 && at < end)
        start = at + 1;
    collect(ranges, s, start, end, form);
}

} // namespace

bool is_user(unsigned char c)
{
    // The test for 0 is needed because strchr would find the terminator of the set and accept a
    // NUL byte.
    return isAsciiDigitOrLetter(c) || (c != 0 && std::strchr("!$&'()*+,-.;=_", c) != nullptr);
}

bool is_password(unsigned char c) { return is_user(c); }

QString encodeString(const QString &string)
{
    if (string.isEmpty())
        return string;
    const QByteArray bytes = string.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes.at(i));
        // The lower bound also keeps out NUL, which the strchr in needsNoEncoding would match. "%"
        // is not in the set, so it falls to the next branch: "%41" is copied whole, while "100%"
        // becomes "100%25".
        if (c >= 0x20 && c <= 0x7F && needsNoEncoding(c)) {
            out.append(char(c));
        } else if (isEscapeAt(bytes, i)) {
            out.append(bytes.mid(i, 3));
            i += 2;
        } else {
            appendEscape(out, c);
        }
    }
    return QString::fromLatin1(out);
}

QString encodeString(const QString &string, ZURLByteTest test)
{
    if (string.isEmpty())
        return string;
    const QByteArray bytes = string.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (test && test(c))
            out.append(ch);
        else
            appendEscape(out, c);
    }
    return QString::fromLatin1(out);
}

// "%" fails the test, so text that already holds escapes is escaped again: "%41" becomes "%2541".
// Pass the plain name, not an encoded one.
QString encodeUserString(const QString &string) { return encodeString(string, is_user); }
QString encodePasswordString(const QString &string) { return encodeString(string, is_password); }

QString decodeString(const QString &string)
{
    if (string.isEmpty())
        return string;
    QByteArray bytes;
    bytes.reserve(string.size());
    for (qsizetype i = 0; i < string.size(); ++i) {
        if (isEscapeAt(string, i)) {
            bytes.append(char(hexValue(string.at(i + 1).unicode()) * 16 +
                              hexValue(string.at(i + 2).unicode())));
            i += 2;
        } else {
            bytes.append(char(string.at(i).unicode() & 0xFF));
        }
    }
    // A NUL cuts the text before the UTF-8 check, so "a%00b" gives "a" and bad bytes after the NUL
    // do not matter.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return zStringFromBytes(bytes, NSUTF8StringEncoding);
}

QString decodeURLPart(const QString &part)
{
    // decodeString would keep just the low byte of a non-ASCII character and would cut the text at
    // "%00", so such parts are returned raw.
    if (hasNonAscii(part) || part.contains(QLatin1String("%00")))
        return part;
    const QString decoded = decodeString(part);
    return decoded.isNull() ? part : decoded;
}

QString mapHostNames(const QString &string, ZHostNameForm form)
{
    if (string.isNull())
        return string;
    if (form == ZHostNameForm::ASCII && !hasNonAscii(string))
        return string;
    if (string.isEmpty())
        return string;
    QList<ZRange> ranges;
    if (string.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        collectMailtoHosts(ranges, string, form);
    else
        collectURLHost(ranges, string, form);
    QString result = string;
    qsizetype replacedFrom = string.size();
    // Going from last to first keeps the earlier ranges valid in result although a mapped host may
    // differ in length. The host can be read from string, as both texts agree before replacedFrom.
    for (qsizetype i = ranges.size() - 1; i >= 0; --i) {
        const ZRange r = ranges.at(i);
        // "a@b@c" collects "b@c" and "c"; only the later one is replaced.
        if (r.maxRange() > replacedFrom)
            continue;
        const QString host = string.mid(r.location, r.length);
        const QString mapped = form == ZHostNameForm::ASCII
                                   ? ZB_IDNToASCIIWithOptions(host, ZIDNAAllowUnassigned)
                                   : ZB_IDNToUnicodeWithOptions(host, ZIDNAAllowUnassigned);
        // A host that cannot be mapped stays as it was typed. replacedFrom does not move then, so
        // a wider range that overlaps this one still gets its turn.
        if (mapped.isNull() || mapped == host)
            continue;
        result.replace(r.location, r.length, mapped);
        replacedFrom = r.location;
    }
    return result;
}

ZURL ZB_URLWithData(const QByteArray &data, const ZURL &base)
{
    if (data.isNull())
        return ZURL();
    if (data.isEmpty())
        return ZURL::fromString(QString(QLatin1String("")), base);
    ZURL url = ZURL::fromBytes(data, NSUTF8StringEncoding, base);
    // Bytes that give no URL as UTF-8 get a second try as Latin-1, in which a lone 0xE9 is a
    // character of its own.
    if (url.isNull())
        url = ZURL::fromBytes(data, NSISOLatin1StringEncoding, base);
    return url;
}

ZURL ZB_URLWithUserTypedString(const QString &text, const ZURL &base)
{
    if (text.isNull())
        return ZURL();
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    // Trimming has to come first, since a leading blank would hide "mailto:" and spoil the scheme
    // test. Mapping has to come before the escaping below, which would turn the letters of a
    // Unicode host into "%XX".
    const QString mapped = mapHostNames(text.mid(start, end - start), ZHostNameForm::ASCII);
    if (mapped.isNull())
        return ZURL();
    // Text made of blanks alone ends up here and gives the URL of the empty text, not the null
    // URL.
    if (mapped.isEmpty())
        return ZURL::fromString(QString(QLatin1String("")), base);
    const std::optional<QByteArray> utf8 = zBytesFromString(mapped, NSUTF8StringEncoding);
    if (!utf8)
        return ZURL();
    QByteArray bytes;
    bytes.reserve(utf8->size() * 3);
    for (char ch : *utf8) {
        const auto c = static_cast<unsigned char>(ch);
        // "%" lies in this range, so escapes the user typed survive: "a b%20c" becomes
        // "a%20b%20c".
        if (c >= 0x21 && c <= 0x7E)
            bytes.append(ch);
        else
            appendEscape(bytes, c);
    }
    return ZB_URLWithData(bytes, base);
}

QByteArray ZB_originalData(const ZURL &url)
{
    if (url.isNull())
        return QByteArray();
    return url.absoluteURL().bytes();
}

QString ZB_userVisibleString(const ZURL &url)
{
    const QByteArray data = ZB_originalData(url);
    if (data.isNull())
        return QString();
    QByteArray out;
    out.reserve(data.size() * 3 + 1);
    bool sawPunycode = false;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const auto c = static_cast<unsigned char>(data.at(i));
        if (c < 0x21 || c == 0x7F) {
            appendEscape(out, c);
            continue;
        }
        if (isEscapeAt(data, i)) {
            const int value = hexValue(uchar(data.at(i + 1))) * 16 + hexValue(uchar(data.at(i + 2)));
            // Only bytes from 0x80 up are unescaped. An ASCII escape such as "%2F" stays, because
            // a bare "/" would change how the URL reads.
            if (value >= 0x80)
                out.append(char(value));
            else
                out.append(data.mid(i, 3));
            i += 2;
            continue;
        }
        out.append(char(c));
        // Checked at "-" alone, as that is the last character of "xn--"; the flag spares other
        // URLs the host mapping at the end.
        if (c == '-' && i >= 3 && !sawPunycode && out.size() >= 4 &&
            out.right(4).compare("xn--", Qt::CaseInsensitive) == 0)
            sawPunycode = true;
    }
    QString text = zStringFromBytes(out, NSUTF8StringEncoding);
    // One bad sequence makes the whole text fail to decode, so all bytes from 0x80 up are escaped
    // again, those of valid sequences too. A lone "%E9" thus comes back as "%E9".
    if (text.isNull()) {
        QByteArray ascii;
        ascii.reserve(out.size() * 3);
        for (char ch : out) {
            const auto c = static_cast<unsigned char>(ch);
            if (c >= 0x80)
                appendEscape(ascii, c);
            else
                ascii.append(ch);
        }
        text = QString::fromLatin1(ascii);
    }
    if (sawPunycode)
        text = mapHostNames(text, ZHostNameForm::Unicode);
    return text;
}

QString ZB_stringByAddingPercentEscapesUsingEncoding(const QString &string,
                                                      ZStringEncoding encoding)
{
    if (string.isNull())
        return string;
    const std::optional<QByteArray> bytes = zBytesFromString(string, encoding);
    if (!bytes)
        return QString();
    QByteArray out;
    out.reserve(bytes->size() * 3);
    for (char ch : *bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // Unlike in encodeString, an existing escape is not recognised, so "%20" becomes "%2520".
        // The encoding decides the escapes: U+00E9 gives "%E9" in Latin-1 and "%C3%A9" in UTF-8.
        if (c < 0x80 && needsNoEncoding(c))
            out.append(ch);
        else
            appendEscape(out, c);
    }
    return QString::fromLatin1(out);
}

QString ZB_stringByReplacingPercentEscapesUsingEncoding(const QString &string,
                                                         ZStringEncoding encoding)
{
    if (string.isEmpty())
        return string;
    QByteArray bytes;
    qsizetype runStart = 0;
    // Converts the plain text from runStart up to end and appends its bytes. An empty run, as
    // between two adjacent escapes, counts as success.
    const auto flushRun = [&](qsizetype end) -> bool {
        if (end <= runStart)
            return true;
        const std::optional<QByteArray> run =
            zBytesFromString(QStringView(string).mid(runStart, end - runStart), encoding);
        if (!run)
            return false;
        bytes.append(*run);
        return true;
    };
    for (qsizetype i = 0; i < string.size(); ++i) {
        if (!isEscapeAt(string, i))
            continue;
        if (!flushRun(i))
            return QString();
        bytes.append(char(hexValue(string.at(i + 1).unicode()) * 16 +
                          hexValue(string.at(i + 2).unicode())));
        i += 2;
        // In "a%20b" the escape at 1 flushes "a" and appends 0x20; i then stands on the last digit
        // at 3 and the next run starts at 4.
        runStart = i + 1;
    }
    if (!flushRun(string.size()))
        return QString();
    // Decoding waits until all bytes are together, because one character can span several escapes,
    // as in "%C3%A9".
    return zStringFromBytes(bytes, encoding);
}

} // namespace zb
